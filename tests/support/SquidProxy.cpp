#include "SquidProxy.h"

#include "ChildProcess.h"
#include "LoopbackPort.h"
#include "TestPublish.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

constexpr char Squid[] = "/usr/sbin/squid";
constexpr char BasicAuthHelper[] = "/usr/lib/squid/basic_ncsa_auth";

} // namespace

SquidProxy::SquidProxy(const std::string& user, const std::string& password)
{
    namespace fs = std::filesystem;
    char name[] = "/tmp/squid-test.XXXXXX";
    if (!mkdtemp(name))
        return;
    folder_ = name;
    // Run as root, squid gives its work to the "proxy" user, which must write here.
    fs::permissions(folder_, fs::perms::all);
    port_ = static_cast<uint16_t>(FreeLoopbackPort());
    std::ostringstream conf;
    conf << "http_port 127.0.0.1:" << port_ << "\n"
         << "pid_filename " << folder_ << "/squid.pid\n"
         << "access_log stdio:" << folder_ << "/access.log squid\n"
         << "cache_log " << folder_ << "/cache.log\n"
         << "cache_store_log none\n"
         << "coredump_dir " << folder_ << "\n"
         << "cache deny all\n"
         << "cache_mem 8 MB\n"
         << "netdb_filename none\n"
         << "logfile_rotate 0\n"
         << "shutdown_lifetime 0 seconds\n"
         << "dns_v4_first on\n";
    if (!user.empty()) {
        std::string hash = ShellOutput("openssl passwd -apr1 '" + password + "'");
        while (!hash.empty() && hash.back() == '\n')
            hash.pop_back();
        WriteFileBytes(folder_ + "/passwd", user + ":" + hash + "\n");
        fs::permissions(folder_ + "/passwd", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        conf << "auth_param basic program " << BasicAuthHelper << " " << folder_ << "/passwd\n"
             << "auth_param basic children 2\n"
             << "auth_param basic realm proxy of the test\n"
             << "acl users proxy_auth REQUIRED\n"
             << "http_access allow users\n";
    } else {
        conf << "http_access allow all\n";
    }
    conf << "http_access deny all\n";
    WriteFileBytes(folder_ + "/squid.conf", conf.str());
    pid_ = StartProcess({Squid, "-N", "-f", folder_ + "/squid.conf"}, folder_ + "/squid.out");
    for (int i = 0; i < 200 && !ready_; ++i) {
        if (EndedProcess(pid_))
            break;
        ready_ = LoopbackAccepts(port_);
        if (!ready_)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

SquidProxy::~SquidProxy()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        WaitProcess(pid_, std::chrono::seconds(10));
    }
    if (!folder_.empty())
        std::filesystem::remove_all(folder_);
}

std::string SquidProxy::Address(const std::string& user, const std::string& password) const
{
    const std::string credentials = user.empty() ? "" : user + ":" + password + "@";
    return "http://" + credentials + "127.0.0.1:" + std::to_string(port_) + "/";
}

size_t SquidProxy::Answered(const std::string& status) const
{
    std::ifstream log(folder_ + "/access.log");
    size_t n = 0;
    for (std::string line; std::getline(log, line);)
        if (line.find("/" + status + " ") != std::string::npos)
            ++n;
    return n;
}

std::string SquidProxy::Log() const
{
    std::string text;
    for (const char* name : {"/squid.out", "/cache.log", "/access.log"}) {
        std::ifstream in(folder_ + name);
        std::stringstream s;
        s << in.rdbuf();
        text += std::string(name + 1) + ":\n" + s.str() + "\n";
    }
    return text;
}
