/*
 * Accepts connections on a loopback port and serves each on its own thread, one request per
 * connection. A request is read whole, sent on to the loopback port named in its URL, and the
 * answer's body goes through the rewrite function before a new Content-Length is set. Both sides
 * are told "Connection: close", so the end of the upstream connection can mark the end of an
 * answer. The rewrite function and the counter are shared by the connection threads, so the
 * function may be called by several at once. A separate class points the process's http_proxy at
 * such a proxy and later restores the environment.
 */
#include "InterceptingProxy.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Repeats because send may take only part of the data. MSG_NOSIGNAL turns a closed peer into a
// false result, where SIGPIPE would end the test process.
bool SendAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads until the head is complete and then `bodyLength` more bytes (or, with
// -1, until the peer closes).
bool ReadMessage(int fd, std::string& head, std::string& body, bool untilClose)
{
    std::string data;
    char buf[65536];
    size_t headEnd = std::string::npos;
    // Stays -1 while the length is unknown; the loop then reads on until the peer closes.
    long long length = -1;
    for (;;) {
        if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
            // Keeps the CRLF of the last header line but not the empty line, so every line in head
            // ends in CRLF, which WithoutHeaders relies on.
            head = data.substr(0, headEnd + 2);
            const size_t at = head.find("\r\nContent-Length:");
            if (at != std::string::npos)
                length = std::atoll(head.c_str() + at + 17);
            else if (!untilClose)
                length = 0;
        }
        // No underflow here: headEnd + 4 is at most data.size(), since the four bytes of the
        // separator were found.
        if (headEnd != std::string::npos && length >= 0 &&
            data.size() - (headEnd + 4) >= static_cast<size_t>(length)) {
            body = data.substr(headEnd + 4, static_cast<size_t>(length));
            return true;
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // A close or error before the head is complete is a failure. After it, what has arrived is
        // taken as the body.
        if (n <= 0) {
            if (headEnd == std::string::npos)
                return false;
            body = data.substr(headEnd + 4);
            return true;
        }
        data.append(buf, static_cast<size_t>(n));
    }
}

// The head without the lines named, each name followed by ":".
std::string WithoutHeaders(const std::string& head, std::initializer_list<const char*> names)
{
    std::string out;
    size_t pos = 0;
    while (pos < head.size()) {
        const size_t end = head.find("\r\n", pos);
        const std::string line = head.substr(pos, end - pos);
        pos = end + 2;
        // Names are compared as prefixes without regard to case, so "Proxy-" also drops
        // "Proxy-Connection: keep-alive". The status line matches none of the names used here and
        // stays.
        bool drop = false;
        for (const char* name : names)
            drop = drop || strncasecmp(line.c_str(), name, std::strlen(name)) == 0;
        if (!drop)
            out += line + "\r\n";
    }
    return out;
}

} // namespace

InterceptingProxy::InterceptingProxy(Rewrite rewrite) : rewrite_(std::move(rewrite))
{
    // sin_port stays 0, so the kernel picks a free port, which getsockname reads back.
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 16) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("the proxy cannot listen");
    port_ = ntohs(addr.sin_port);
    // Started last, when the socket listens and all members exist, including mutex_ and
    // connections_, which are declared after the thread.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

InterceptingProxy::~InterceptingProxy()
{
    // The order matters: the flag and the shutdown end the accept loop, and its join comes before
    // the close, so that the thread never polls a reused descriptor. After that no connection can
    // be added and the remaining ones are joined.
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptThread_.join();
    ::close(listenFd_);
    std::lock_guard lock(mutex_);
    for (auto& t : connections_)
        t.join();
}

std::string InterceptingProxy::Address() const { return "http://127.0.0.1:" + std::to_string(port_); }

void InterceptingProxy::AcceptLoop()
{
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 100 ms limit lets the loop look at stopping_ even when nobody connects.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, client] {
            Serve(client);
            ::close(client);
        });
    }
}

void InterceptingProxy::Serve(int client)
{
    std::string head, body;
    if (!ReadMessage(client, head, body, false))
        return;
    // "GET http://127.0.0.1:PORT/path?query HTTP/1.1"
    const size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    const std::string method = head.substr(0, sp1);
    const std::string url = head.substr(sp1 + 1, sp2 - sp1 - 1);
    const size_t hostStart = url.find("://") + 3;
    const size_t pathStart = url.find('/', hostStart);
    const std::string hostPort = url.substr(hostStart, pathStart - hostStart);
    const std::string target = url.substr(pathStart);
    const std::string path = target.substr(0, target.find('?'));
    const int upstreamPort = std::atoi(hostPort.substr(hostPort.find(':') + 1).c_str());

    const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(upstreamPort));
    if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (upstream >= 0)
            ::close(upstream);
        return;
    }
    std::string request = WithoutHeaders(head.substr(head.find("\r\n") + 2), {"Proxy-", "Connection:"});
    // The request's own Content-Length is kept, as its body goes on unchanged.
    request = method + " " + target + " HTTP/1.1\r\n" + request + "Connection: close\r\n\r\n" + body;
    std::string answerHead, answerBody;
    const bool answered = SendAll(upstream, request) && ReadMessage(upstream, answerHead, answerBody, true);
    ::close(upstream);
    // The client gets no error answer, only a closed connection.
    if (!answered)
        return;

    const std::string original = answerBody;
    rewrite_(path, answerBody);
    if (answerBody != original)
        ++rewritten_;
    answerHead = WithoutHeaders(answerHead, {"Content-Length:", "Connection:", "Transfer-Encoding:"});
    SendAll(client, answerHead + "Content-Length: " + std::to_string(answerBody.size()) +
                        "\r\nConnection: close\r\n\r\n" + answerBody);
}

ProxyEnvironment::ProxyEnvironment(const std::string& proxy)
{
    // "\x01" stands for a variable that was not set, to tell it from one set to an empty text. The
    // no_proxy variables are cleared because libcurl would go round the proxy for hosts they list.
    for (const char* name : {"http_proxy", "no_proxy", "NO_PROXY"}) {
        const char* v = std::getenv(name);
        saved_.emplace_back(name, v ? v : "\x01");
    }
    ::setenv("http_proxy", proxy.c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
}

ProxyEnvironment::~ProxyEnvironment()
{
    for (const auto& [name, value] : saved_) {
        if (value == "\x01")
            ::unsetenv(name.c_str());
        else
            ::setenv(name.c_str(), value.c_str(), 1);
    }
}
