#include "PrivateKeyring.h"

#include "ChildProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

PrivateKeyring::PrivateKeyring()
{
    char name[] = "/tmp/keyring-test.XXXXXX";
    if (!mkdtemp(name)) {
        why_ = "no scratch folder";
        return;
    }
    folder_ = name;
    // The bus, forked into the background; its address and process on two lines.
    const std::string bus = ShellOutput("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null");
    const size_t newline = bus.find('\n');
    if (newline == std::string::npos) {
        why_ = "dbus-daemon did not start: " + bus;
        return;
    }
    const std::string address = bus.substr(0, newline);
    bus_ = static_cast<pid_t>(std::atoi(bus.c_str() + newline + 1));
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // The keyring made and unlocked with a password on its input, kept in the
    // scratch folder, and its control socket there too (not another test's daemon).
    const std::string keyring = ShellOutput("printf test | env HOME='" + folder_ + "' XDG_DATA_HOME='" + folder_ +
                                        "' XDG_RUNTIME_DIR='" + folder_ +
                                        "' gnome-keyring-daemon --unlock --components=secrets 2>&1",
                                    &ready_);
    if (!ready_) {
        why_ = "gnome-keyring-daemon: " + keyring;
        return;
    }
    // The daemon may go on setting up after the command returned: ready once the
    // service's name is on the bus.
    ready_ = false;
    for (int i = 0; i < 100 && !ready_; ++i) {
        ready_ = ShellOutput("dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                             "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>&1")
                     .find("boolean true") != std::string::npos;
        if (!ready_)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ready_)
        why_ = "the Secret Service never came on the bus";
}

PrivateKeyring::~PrivateKeyring()
{
    // The keyring ends with the bus it serves, and may still write its files
    // while it goes: the folder goes once the bus is gone, and again where a
    // file vanished under the removal (an error here must not end the test).
    if (bus_ > 0) {
        kill(bus_, SIGTERM);
        for (int i = 0; i < 100 && kill(bus_, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (folder_.empty())
        return;
    std::error_code error;
    for (int i = 0; i < 20; ++i) {
        std::filesystem::remove_all(folder_, error);
        if (!error)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
