#pragma once
// Debian's squid on loopback, as the proxy of a company or school network:
// caching nothing, forwarding to any address, and, with a user and password,
// asking every client for them (Basic). Its access log shows what it answered.
#include <cstdint>
#include <string>
#include <sys/types.h>

class SquidProxy {
public:
    SquidProxy(const std::string& user = {}, const std::string& password = {});
    ~SquidProxy();
    SquidProxy(const SquidProxy&) = delete;
    SquidProxy& operator=(const SquidProxy&) = delete;

    // Whether it took connections once started (its log tells why not).
    bool Ready() const { return ready_; }
    uint16_t Port() const { return port_; }
    // "http://127.0.0.1:PORT/", and with credentials "http://USER:PASSWORD@127.0.0.1:PORT/".
    std::string Address(const std::string& user = {}, const std::string& password = {}) const;
    // Requests it answered with this status ("200", "407"), from its access log.
    size_t Answered(const std::string& status) const;
    std::string Log() const;

private:
    std::string folder_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
    bool ready_ = false;
};
