#pragma once
// A Secret Service of the test's own, as a player's desktop runs one: a session
// D-Bus of its own (Debian's dbus-daemon) and Debian's gnome-keyring on it, its
// keyring in a scratch folder, unlocked. The calling process talks to it for the
// life of this object (DBUS_SESSION_BUS_ADDRESS); the processes it starts too.
// One per test process: the library keeps the first bus it met for the process's
// life (ctest runs each test in a process of its own).
#include <string>
#include <sys/types.h>

class PrivateKeyring {
public:
    PrivateKeyring();
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // Whether the service answers on the bus (Why() says what failed).
    bool Ready() const { return ready_; }
    const std::string& Why() const { return why_; }

private:
    std::string folder_, why_;
    pid_t bus_ = -1;
    bool ready_ = false;
};
