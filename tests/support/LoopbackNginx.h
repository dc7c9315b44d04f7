#pragma once
// nginx serving a folder over HTTPS with HTTP/2 on loopback, with a certificate
// of a test authority: the server a CDN edge is most like. It ends each
// connection after a few requests (keepalive_requests), so that clients meet
// its GOAWAY frames often.
#include "TestCertificates.h"
#include "TestPublish.h"

#include <string>
#include <sys/types.h>

class LoopbackNginx {
public:
    // The nginx program, or empty when it is not installed.
    static std::string Binary();

    LoopbackNginx(const std::string& root, const TestCertificateAuthority& ca, int requestsPerConnection);
    ~LoopbackNginx();
    LoopbackNginx(const LoopbackNginx&) = delete;
    LoopbackNginx& operator=(const LoopbackNginx&) = delete;

    // "https://127.0.0.1:PORT/".
    std::string BaseAddress() const;
    // The access log: one line per request, "STATUS PROTOCOL CONNECTION PATH".
    std::string AccessLog() const;

private:
    ScratchFolder work_{"launcher-nginx"};
    int port_ = 0;
    pid_t pid_ = -1;
};
