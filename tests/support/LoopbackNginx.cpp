#include "LoopbackNginx.h"

#include "ChildProcess.h"
#include "LoopbackPort.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

std::string LoopbackNginx::Binary()
{
    for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx"})
        if (::access(path, X_OK) == 0)
            return path;
    return {};
}

LoopbackNginx::LoopbackNginx(const std::string& root, const TestCertificateAuthority& ca, int requestsPerConnection)
{
    const std::string work = work_.Path();
    ca.WriteServerPem(work + "server.pem", work + "server.key");
    std::filesystem::create_directories(work + "tmp");
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = FreeLoopbackPort();
        // One process, no daemon: it serves as the test's own user and ends with the test.
        std::ofstream(work + "nginx.conf") << "daemon off;\n"
                                              "master_process off;\n"
                                              "pid " << work << "nginx.pid;\n"
                                              "error_log " << work << "error.log;\n"
                                              "events { worker_connections 256; }\n"
                                              "http {\n"
                                              "    log_format req '$status $server_protocol $connection $uri';\n"
                                              "    access_log " << work << "access.log req;\n"
                                              "    client_body_temp_path " << work << "tmp/body;\n"
                                              "    proxy_temp_path " << work << "tmp/proxy;\n"
                                              "    fastcgi_temp_path " << work << "tmp/fastcgi;\n"
                                              "    uwsgi_temp_path " << work << "tmp/uwsgi;\n"
                                              "    scgi_temp_path " << work << "tmp/scgi;\n"
                                              "    default_type application/octet-stream;\n"
                                              "    keepalive_requests " << requestsPerConnection << ";\n"
                                              "    server {\n"
                                              "        listen 127.0.0.1:" << port_ << " ssl http2;\n"
                                              "        ssl_certificate " << work << "server.pem;\n"
                                              "        ssl_certificate_key " << work << "server.key;\n"
                                              "        root " << root << ";\n"
                                              "    }\n"
                                              "}\n";
        pid_ = StartProcess({Binary(), "-p", work, "-c", work + "nginx.conf", "-e", work + "error.log"},
                            work + "nginx.out");
        for (int i = 0; i < 100 && !EndedProcess(pid_); ++i) {
            if (LoopbackAccepts(port_))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        WaitProcess(pid_);
    }
    throw std::runtime_error("nginx did not start: " + OutputTail(work + "error.log"));
}

LoopbackNginx::~LoopbackNginx()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        WaitProcess(pid_, std::chrono::seconds(10));
    }
}

std::string LoopbackNginx::BaseAddress() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

std::string LoopbackNginx::AccessLog() const
{
    std::ifstream in(work_.Path() + "access.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
