#pragma once
// A plain HTTP proxy on loopback that plays the attacker on the path: it passes
// each request on to the real server and hands the answer's body to a rewrite
// function before it goes back. libcurl uses it through http_proxy.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class InterceptingProxy {
public:
    // Gets the request's path (without query) and the body it may change.
    using Rewrite = std::function<void(const std::string& path, std::string& body)>;
    explicit InterceptingProxy(Rewrite rewrite);
    ~InterceptingProxy();
    InterceptingProxy(const InterceptingProxy&) = delete;
    InterceptingProxy& operator=(const InterceptingProxy&) = delete;

    std::string Address() const; // "http://127.0.0.1:PORT"
    size_t Rewritten() const { return rewritten_; } // answers whose body changed

private:
    void AcceptLoop();
    void Serve(int client);

    Rewrite rewrite_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> rewritten_{0};
    std::thread acceptThread_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
};

// Sends this process's HTTP transfers through a proxy for its lifetime.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const std::string& proxy);
    ~ProxyEnvironment();

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};
