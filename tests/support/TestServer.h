#pragma once
// An HTTP/1.1 (or HTTPS) server on 127.0.0.1 with an ephemeral port, run by a
// test in its own process. It serves a folder the way an update server does:
// GET of any file under the folder ("files.xml", "<path>.bz2"), and POST of
// "download.php" with the field "files" (the bzip2-compressed, percent-encoded
// name list separated by "*"), answered with the named objects back to back or
// with "Missing <name>" when one of them does not exist. A GET with a range
// "bytes=N-" or "bytes=N-M" gets that part of the file as a 206 answer. Every request is
// recorded. Fault rules change chosen answers: other bytes, no Content-Length,
// a body cut into separately sent pieces, a delay, a connection closed in the
// middle of the body, a body that goes silent with the connection held open,
// an error status with an HTML page (with a Retry-After), an endless body,
// each at a chosen rate (every Nth matching request).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class TestCertificateAuthority;

struct RecordedRequest {
    std::string method;
    std::string path;                     // decoded, without the leading "/" and the query
    std::string target;                   // as sent
    std::vector<std::string> batchNames;  // the decoded name list of a download.php request
    std::string range;                    // the Range header's value, when one was sent
    std::string cacheControl;             // the Cache-Control header's value, when one was sent
    uint64_t bodyBytes = 0;               // body bytes the server sent in its answer
    bool viaProxy = false;                // the request names a proxy it came through (Via)
};

struct FaultRule {
    // Which requests: method and decoded path ("" matches any). The first `skip`
    // matching requests pass untouched, the next `times` (-1: all) get the fault.
    std::string method;
    std::string path;
    int skip = 0;
    int times = -1;
    int every = 1;                     // of the requests past `skip`, only every Nth gets the fault

    int status = 0;                    // 0 keeps the status; alone it brings an HTML error page
    std::optional<std::string> body;   // bytes in place of the normal body
    std::string append;                // bytes sent after the body
    bool contentLength = true;         // false: no Content-Length, the connection ends the body
    std::string lengthName = "Content-Length"; // as HTTP/2 sends it: "content-length"
    std::vector<uint64_t> cuts;        // body offsets at which a piece ends
    std::chrono::milliseconds pieceDelay{60}; // pause after each piece, so the client reads them apart
    std::chrono::milliseconds delay{0};       // before the answer
    std::optional<uint64_t> closeAfter;       // close the connection after this many body bytes
    std::optional<uint64_t> silentAfter;      // after this many body bytes send nothing more, keeping
                                              // the connection open until the client leaves
    std::string contentType;
    bool ignoreRange = false;          // answer a range request with the whole file (200)
    int64_t rangeStartShift = 0;       // answer a range request from a start this far off
    std::string retryAfter;            // a Retry-After header with this value
    bool endless = false;              // after the body, zeros until the client hangs up (no length)
    std::vector<std::string> headers;  // further header lines ("Location: ...", "Date: ...")
};

class TestServer {
public:
    // Serves `root`. With an authority the server speaks TLS with its certificate.
    explicit TestServer(std::string root, const TestCertificateAuthority* tls = nullptr);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    uint16_t Port() const { return port_; }
    // "http://127.0.0.1:PORT/" or "https://127.0.0.1:PORT/".
    std::string BaseAddress() const;
    const std::string& Root() const { return root_; }

    void AddRule(FaultRule rule);
    // Answers 403 to every request that came through no proxy (no Via header), as
    // an origin that only its proxy may reach.
    void OnlyThroughProxy(bool only) { onlyThroughProxy_ = only; }
    void ClearRules();
    // How many answers a fault rule has changed since the server started.
    size_t FaultsInjected() const;
    // Answers held silent right now (`silentAfter`), their connections open.
    size_t HeldSilent() const;

    std::vector<RecordedRequest> Requests() const;
    // Requests with this method (and decoded path, when not empty).
    size_t Count(const std::string& method, const std::string& path = {}) const;
    void ClearRequests();
    // Body bytes sent for requests of this decoded path.
    uint64_t BodyBytes(const std::string& path) const;

    // A small HTML error page, as web servers send.
    static std::string HtmlErrorPage(int status);
    static std::string PercentDecode(const std::string& text, bool plusIsSpace);

private:
    struct Conn;
    struct Rule {
        FaultRule fault;
        int matched = 0;
        int injected = 0;
    };
    void AcceptLoop();
    void Serve(int fd);
    bool Answer(Conn& conn, const std::string& method, const std::string& target, const std::string& body,
                const std::string& range, const std::string& cacheControl, bool viaProxy);
    std::optional<FaultRule> MatchRule(const std::string& method, const std::string& path);
    void HoldSilent(Conn& conn);

    std::string root_;
    bool tls_ = false;
    void* sslCtx_ = nullptr;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    bool stopping_ = false;
    std::vector<std::thread> connThreads_;
    std::vector<int> openFds_;
    std::vector<Rule> rules_;
    size_t faultsInjected_ = 0;
    std::atomic<bool> onlyThroughProxy_{false};
    size_t heldSilent_ = 0;
    std::vector<RecordedRequest> requests_;
};
