/*
 * Serves a folder over HTTP/1.1 on loopback and bends chosen answers by fault rules. The
 * constructor binds the socket and starts AcceptLoop, which gives each connection a thread in
 * Serve; Serve cuts requests off the byte stream and hands them one by one to Answer, which works
 * out the reply, records the request, applies range and fault, then sends. One mutex guards what
 * these threads share with the test's own calls, such as rules, records and the stop flag. It is
 * not held during sleeps or socket writes, so a slow answer does not block the others.
 */
#include "TestServer.h"

#include "TestCertificates.h"

#include <arpa/inet.h>
#include <bzlib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

bool IsRegularFile(const std::string& path, uint64_t& size)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

// Refuses names that would leave the served folder.
bool SafeRelative(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return false;
    size_t start = 0;
    // The bound is <= so that the last segment is looked at too: in "a/.." the segments start at 0
    // and 2, and the second one is refused.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

// ok becomes true only when bzip2 reports the end of the stream. Empty, damaged or cut input
// leaves it false, though the result may hold what was unpacked before.
std::string Bz2Decompress(const std::string& data, bool& ok)
{
    std::string out;
    bz_stream strm{};
    ok = false;
    if (BZ2_bzDecompressInit(&strm, 0, 0) != BZ_OK)
        return out;
    strm.next_in = const_cast<char*>(data.data());
    strm.avail_in = static_cast<unsigned>(data.size());
    char buf[65536];
    int rc;
    // Goes on while input is left or the output buffer came back full, since a full buffer may
    // hide more output. Cut input ends the loop with BZ_OK and nothing left to read, instead of
    // spinning.
    do {
        strm.next_out = buf;
        strm.avail_out = sizeof buf;
        rc = BZ2_bzDecompress(&strm);
        out.append(buf, sizeof buf - strm.avail_out);
    } while (rc == BZ_OK && (strm.avail_in > 0 || strm.avail_out == 0));
    ok = rc == BZ_STREAM_END;
    BZ2_bzDecompressEnd(&strm);
    return out;
}

const char* Reason(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 206: return "Partial Content";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

// One connection, plain or TLS.
struct TestServer::Conn {
    int fd = -1;
    SSL* ssl = nullptr;

    // End of connection and error both come back as -1, so callers need just one test. SSL_read
    // takes an int, hence the cap on the length.
    long Read(char* buf, size_t n)
    {
        if (ssl) {
            int r = SSL_read(ssl, buf, static_cast<int>(std::min<size_t>(n, 1 << 30)));
            return r > 0 ? r : -1;
        }
        ssize_t r = recv(fd, buf, n, 0);
        return r > 0 ? static_cast<long>(r) : -1;
    }
    // Loops because one call may take just a part of the bytes. After false some of them may
    // already have gone out, so the connection cannot carry another answer.
    bool Write(const char* p, size_t n)
    {
        while (n > 0) {
            long w;
            if (ssl) {
                int r = SSL_write(ssl, p, static_cast<int>(std::min<size_t>(n, 1 << 20)));
                w = r > 0 ? r : -1;
            } else {
                // MSG_NOSIGNAL turns a write to a closed peer into an error return. The TLS branch
                // cannot pass that flag and relies on the constructor ignoring SIGPIPE for the
                // whole process.
                ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
                w = r > 0 ? static_cast<long>(r) : -1;
            }
            if (w <= 0)
                return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    bool Write(const std::string& s) { return Write(s.data(), s.size()); }
};

// Walks the text once, so a decoded "%" is not decoded again: "%2541" gives "%41". An escape that
// is cut short or has a non-hex digit stays as it stands.
std::string TestServer::PercentDecode(const std::string& text, bool plusIsSpace)
{
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            // For "%5C" this is 5 * 16 + 12 = 92, the backslash.
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string TestServer::HtmlErrorPage(int status)
{
    std::string s = std::to_string(status) + " " + Reason(status);
    return "<html>\r\n<head><title>" + s + "</title></head>\r\n<body>\r\n<center><h1>" + s +
           "</h1></center>\r\n<hr><center>test server</center>\r\n</body>\r\n</html>\r\n";
}

TestServer::TestServer(std::string root, const TestCertificateAuthority* tls) : root_(std::move(root))
{
    if (!root_.empty() && root_.back() != '/')
        root_ += '/';
    std::signal(SIGPIPE, SIG_IGN);
    if (tls) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || SSL_CTX_use_certificate(ctx, tls->ServerCertificate()) != 1 ||
            SSL_CTX_use_PrivateKey(ctx, tls->ServerKey()) != 1)
            throw std::runtime_error("test server: TLS set-up failed");
        sslCtx_ = ctx;
        tls_ = true;
    }
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        throw std::runtime_error("test server: socket");
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one, for Port
    // and BaseAddress.
    addr.sin_port = 0;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd_, 64) != 0)
        throw std::runtime_error("test server: bind/listen");
    socklen_t len = sizeof addr;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

// The order matters: set the stop flag and wake the connection threads, end the accept thread so
// that no new ones appear, join them, and free the TLS context once none can use it.
TestServer::~TestServer()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Shutting a socket down makes a thread blocked on it return, so that it can be joined.
        // The descriptor stays open here; Serve closes its own.
        for (int fd : openFds_)
            shutdown(fd, SHUT_RDWR);
    }
    // Wakes accept4. The descriptor is closed after the join, so its number cannot be reused while
    // AcceptLoop still calls accept4 on it.
    shutdown(listenFd_, SHUT_RDWR);
    acceptThread_.join();
    close(listenFd_);
    std::vector<std::thread> threads;
    {
        // The joins happen outside the lock, since Serve takes the mutex on its way out and would
        // otherwise deadlock with this thread.
        std::lock_guard<std::mutex> lock(mutex_);
        threads.swap(connThreads_);
    }
    for (auto& t : threads)
        t.join();
    if (sslCtx_)
        SSL_CTX_free(static_cast<SSL_CTX*>(sslCtx_));
}

std::string TestServer::BaseAddress() const
{
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/";
}

void TestServer::AddRule(FaultRule rule)
{
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.push_back({std::move(rule), 0});
}

void TestServer::ClearRules()
{
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.clear();
}

size_t TestServer::FaultsInjected() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return faultsInjected_;
}

std::vector<RecordedRequest> TestServer::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t TestServer::Count(const std::string& method, const std::string& path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count_if(requests_.begin(), requests_.end(), [&](const RecordedRequest& r) {
        return r.method == method && (path.empty() || r.path == path);
    }));
}

void TestServer::ClearRequests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

void TestServer::AcceptLoop()
{
    for (;;) {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        // Held from the stop check to the registration. The destructor sets stopping_ and walks
        // openFds_ under the same lock, so a new connection is either in that list or closed here.
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            if (fd >= 0)
                close(fd);
            return;
        }
        if (fd < 0)
            continue;
        int one = 1;
        // Without Nagle's delay the small pieces made by FaultRule::cuts leave at once and are not
        // held back for merging.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        openFds_.push_back(fd);
        connThreads_.emplace_back([this, fd] { Serve(fd); });
    }
}

// Returns a copy of the first rule that fires. A rule that matches but holds back has still
// counted the request, and the search goes on; rules behind the one that fires do not count it.
std::optional<FaultRule> TestServer::MatchRule(const std::string& method, const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& r : rules_) {
        if (!r.fault.method.empty() && r.fault.method != method)
            continue;
        if (!r.fault.path.empty() && r.fault.path != path)
            continue;
        const int n = ++r.matched;
        const int every = std::max(r.fault.every, 1);
        // With skip 2, every 3 and times 2, the 5th and 8th matching requests get the fault: 5 - 2
        // and 8 - 2 divide by 3, and by the 11th injected has reached 2.
        if (n <= r.fault.skip || (n - r.fault.skip) % every != 0 ||
            (r.fault.times >= 0 && r.injected >= r.fault.times))
            continue;
        ++r.injected;
        ++faultsInjected_;
        return r.fault;
    }
    return std::nullopt;
}

void TestServer::Serve(int fd)
{
    Conn conn;
    conn.fd = fd;
    bool ok = true;
    if (tls_) {
        conn.ssl = SSL_new(static_cast<SSL_CTX*>(sslCtx_));
        SSL_set_fd(conn.ssl, fd);
        ok = SSL_accept(conn.ssl) == 1;
    }
    // Lives across requests: bytes read past the end of one request are the start of the next.
    std::string buf;
    char chunk[16384];
    // Appends what the client sends next; false once the connection has ended.
    auto readMore = [&] {
        long n = conn.Read(chunk, sizeof chunk);
        if (n <= 0)
            return false;
        buf.append(chunk, static_cast<size_t>(n));
        return true;
    };
    while (ok) {
        size_t headerEnd;
        while ((headerEnd = buf.find("\r\n\r\n")) == std::string::npos && (ok = readMore()))
            ;
        if (!ok)
            break;
        std::string head = buf.substr(0, headerEnd);
        buf.erase(0, headerEnd + 4);
        std::string method, target;
        {
            size_t sp1 = head.find(' ');
            size_t sp2 = head.find(' ', sp1 + 1);
            if (sp1 == std::string::npos || sp2 == std::string::npos)
                break;
            method = head.substr(0, sp1);
            target = head.substr(sp1 + 1, sp2 - sp1 - 1);
        }
        uint64_t contentLength = 0;
        bool expectContinue = false;
        std::string range, cacheControl;
        bool viaProxy = false;
        size_t pos = head.find("\r\n");
        // pos stands on the line break before a header, so the request line is passed over. The
        // last header has no break after it, because head was cut before the blank line; there the
        // line runs to the end.
        while (pos != std::string::npos) {
            size_t next = head.find("\r\n", pos + 2);
            std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
            std::string lower = line;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            // Names are compared in lower case, values are taken from the line as sent. 15 is the
            // length of "content-length:", and stoull skips the blank after it.
            if (lower.rfind("content-length:", 0) == 0)
                contentLength = std::stoull(line.substr(15));
            if (lower.rfind("range:", 0) == 0)
                range = line.substr(line.find_first_not_of(' ', 6));
            if (lower.rfind("cache-control:", 0) == 0)
                cacheControl = line.substr(line.find_first_not_of(' ', 14));
            if (lower.rfind("via:", 0) == 0)
                viaProxy = true;
            if (lower.rfind("expect:", 0) == 0 && lower.find("100-continue") != std::string::npos)
                expectContinue = true;
            pos = next;
        }
        // Must go out before the body is read, because the client may hold the body back until it
        // sees this.
        if (expectContinue && !conn.Write("HTTP/1.1 100 Continue\r\n\r\n"))
            break;
        while (buf.size() < contentLength && (ok = readMore()))
            ;
        if (!ok)
            break;
        std::string body = buf.substr(0, contentLength);
        buf.erase(0, contentLength);
        if (!Answer(conn, method, target, body, range, cacheControl, viaProxy))
            break;
    }
    if (conn.ssl) {
        SSL_free(conn.ssl);
    }
    {
        // Removing and closing under one lock keeps the destructor from shutting down a number
        // that the system has already given to another socket.
        std::lock_guard<std::mutex> lock(mutex_);
        openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
        close(fd);
    }
}

// Sends nothing until the client closes the connection or the server stops.
size_t TestServer::HeldSilent() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return heldSilent_;
}

// Looks at the stop flag about every 50 ms while it waits, and counts itself in heldSilent_ so
// that a test can tell when an answer has gone quiet.
void TestServer::HoldSilent(Conn& conn)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++heldSilent_;
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                break;
        }
        pollfd p{conn.fd, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char c;
            // Peeking leaves the bytes in place and shows a closed or failed connection as 0 or
            // less. Unread bytes make poll return at once, so the sleep below keeps the loop from
            // spinning.
            if (recv(conn.fd, &c, 1, MSG_PEEK) <= 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    --heldSilent_;
}

// Returns whether the connection stays open for the next request.
uint64_t TestServer::BodyBytes(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t sum = 0;
    for (const auto& r : requests_)
        if (r.path == path)
            sum += r.bodyBytes;
    return sum;
}

// False makes Serve drop the connection: a write failed, a fault ended the body, or the close
// marks its end. The normal reply is worked out first and the fault laid over it, so a rule with
// just a delay leaves the content alone.
bool TestServer::Answer(Conn& conn, const std::string& method, const std::string& target, const std::string& body,
                        const std::string& range, const std::string& cacheControl, bool viaProxy)
{
    RecordedRequest rec;
    rec.viaProxy = viaProxy;
    rec.range = range;
    rec.cacheControl = cacheControl;
    rec.method = method;
    rec.target = target;
    std::string rawPath = target.substr(0, target.find('?'));
    if (!rawPath.empty() && rawPath[0] == '/')
        rawPath.erase(0, 1);
    rec.path = PercentDecode(rawPath, false);

    // What the body is made of: files of the served folder, or bytes.
    struct Piece {
        // An empty file name means that the piece is sent from bytes. size is what will be sent,
        // which a range can make smaller than the file.
        std::string file;
        std::string bytes;
        uint64_t size = 0;
        uint64_t from = 0; // first byte of the file sent
    };
    std::vector<Piece> source;
    int status = 200;
    std::string contentType = "application/octet-stream";

    auto bytesBody = [&](int st, std::string bytes, const char* type) {
        status = st;
        contentType = type;
        source.clear();
        Piece p;
        p.size = bytes.size();
        p.bytes = std::move(bytes);
        source.push_back(std::move(p));
    };

    if (method == "POST" && rec.path == "download.php") {
        std::string field;
        size_t start = 0;
        while (start <= body.size()) {
            size_t end = body.find('&', start);
            if (end == std::string::npos)
                end = body.size();
            std::string kv = body.substr(start, end - start);
            if (kv.rfind("files=", 0) == 0)
                field = PercentDecode(kv.substr(6), true);
            start = end + 1;
        }
        bool ok = false;
        std::string list = Bz2Decompress(field, ok);
        if (!ok) {
            bytesBody(200, "Invalid request", "text/plain");
        } else {
            size_t s = 0;
            // The <= keeps the last name. An empty list therefore yields one empty name, which
            // SafeRelative refuses and the answer reports as missing.
            while (s <= list.size()) {
                size_t e = list.find('*', s);
                if (e == std::string::npos)
                    e = list.size();
                rec.batchNames.push_back(list.substr(s, e - s));
                s = e + 1;
            }
            for (const auto& name : rec.batchNames) {
                std::string rel = name;
                std::replace(rel.begin(), rel.end(), '\\', '/');
                Piece p;
                if (!SafeRelative(rel) || !IsRegularFile(root_ + rel, p.size)) {
                    bytesBody(200, "Missing " + name, "text/plain");
                    break;
                }
                p.file = root_ + rel;
                source.push_back(std::move(p));
            }
        }
    } else if (method == "GET" || method == "HEAD") {
        Piece p;
        if (SafeRelative(rec.path) && IsRegularFile(root_ + rec.path, p.size)) {
            p.file = root_ + rec.path;
            source.push_back(std::move(p));
            if (rec.path.size() > 4 && rec.path.compare(rec.path.size() - 4, 4, ".xml") == 0)
                contentType = "text/xml";
        } else {
            bytesBody(404, HtmlErrorPage(404), "text/html");
        }
    } else {
        bytesBody(405, HtmlErrorPage(405), "text/html");
    }

    size_t recordIndex;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before anything is sent, so a test can see a request whose answer is still
        // delayed or held. The index lets the send loop add to bodyBytes later.
        recordIndex = requests_.size();
        requests_.push_back(rec);
    }

    FaultRule fault;
    if (auto rule = MatchRule(method, rec.path))
        fault = *rule;
    if (onlyThroughProxy_ && !viaProxy) {
        fault = FaultRule{};
        fault.status = 403;
    }

    // "bytes=N-" or "bytes=N-M" on a file: the rest of it from N, or up to M (or
    // from a start off by the fault's shift).
    std::string contentRange;
    const size_t dash = range.find('-');
    if (method == "GET" && source.size() == 1 && !source[0].file.empty() && range.rfind("bytes=", 0) == 0 &&
        dash != std::string::npos && range.find(',') == std::string::npos && !fault.ignoreRange) {
        const uint64_t whole = source[0].size;
        const int64_t start = static_cast<int64_t>(std::stoull(range.substr(6))) + fault.rangeStartShift;
        // For a file of 1000 bytes, "bytes=200-" gives last 999 and size 800, and "bytes=200-299"
        // gives size 100; an end past the file is pulled back to 999.
        const uint64_t last =
            dash + 1 < range.size() ? std::min<uint64_t>(std::stoull(range.substr(dash + 1)), whole - 1) : whole - 1;
        // For an empty file whole - 1 wraps round to the largest value, so the last test is what
        // turns the request into a 416.
        if (start >= 0 && static_cast<uint64_t>(start) <= last && static_cast<uint64_t>(start) < whole) {
            status = 206;
            source[0].from = static_cast<uint64_t>(start);
            source[0].size = last + 1 - source[0].from;
            contentRange = "bytes " + std::to_string(start) + "-" + std::to_string(last) + "/" +
                           std::to_string(whole);
        } else {
            bytesBody(416, HtmlErrorPage(416), "text/html");
        }
    }
    // A replacement body wins over the status page, and both override a 206 or 416 worked out
    // above.
    if (fault.body)
        bytesBody(fault.status ? fault.status : 200, *fault.body, "text/html");
    else if (fault.status)
        bytesBody(fault.status, HtmlErrorPage(fault.status), "text/html");
    if (!fault.contentType.empty())
        contentType = fault.contentType;
    if (status != 206)
        contentRange.clear();

    // The full length is announced even if closeAfter or silentAfter stops the body sooner, which
    // is how the client can notice the shortfall.
    uint64_t length = fault.append.size();
    for (auto& p : source)
        length += p.size;

    if (fault.delay.count() > 0)
        std::this_thread::sleep_for(fault.delay);

    if (fault.endless)
        fault.contentLength = false;
    bool keepOpen = fault.contentLength && !fault.closeAfter;
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    if (fault.contentLength)
        head += fault.lengthName + ": " + std::to_string(length) + "\r\n";
    if (!contentRange.empty())
        head += "Content-Range: " + contentRange + "\r\n";
    if (!fault.retryAfter.empty())
        head += "Retry-After: " + fault.retryAfter + "\r\n";
    for (const std::string& line : fault.headers)
        head += line + "\r\n";
    if (!keepOpen)
        head += "Connection: close\r\n";
    head += "\r\n";
    if (!conn.Write(head))
        return false;
    if (method == "HEAD")
        return keepOpen;

    // The body goes out through cuts and the close point.
    std::vector<uint64_t> cuts = fault.cuts;
    std::sort(cuts.begin(), cuts.end());
    uint64_t offset = 0;
    size_t nextCut = 0;
    bool closed = false;
    // offset runs on across the pieces, so cuts and close points count from the start of the body.
    // With cuts {10, 20}, closeAfter 15 and 30 bytes, it writes 10, pauses, writes 5 and ends the
    // connection.
    auto send = [&](const char* p, size_t n) -> bool {
        while (n > 0) {
            while (nextCut < cuts.size() && cuts[nextCut] <= offset)
                ++nextCut;
            uint64_t limit = n;
            if (nextCut < cuts.size())
                limit = std::min<uint64_t>(limit, cuts[nextCut] - offset);
            // The inner min keeps the subtraction from going below zero. With closeAfter 0 the
            // limit is 0, and the connection ends after the headers.
            if (fault.closeAfter)
                limit = std::min<uint64_t>(limit, *fault.closeAfter - std::min(offset, *fault.closeAfter));
            if (fault.silentAfter)
                limit = std::min<uint64_t>(limit, *fault.silentAfter - std::min(offset, *fault.silentAfter));
            if (limit > 0 && !conn.Write(p, static_cast<size_t>(limit)))
                return false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (recordIndex < requests_.size()) // ClearRequests may have run meanwhile
                    requests_[recordIndex].bodyBytes += limit;
            }
            offset += limit;
            p += limit;
            n -= static_cast<size_t>(limit);
            // This return skips SSL_shutdown, so a TLS client sees a cut connection and not a
            // regular end.
            if (fault.closeAfter && offset >= *fault.closeAfter) {
                closed = true;
                return false;
            }
            if (fault.silentAfter && offset >= *fault.silentAfter) {
                HoldSilent(conn);
                return false;
            }
            if (nextCut < cuts.size() && offset == cuts[nextCut])
                std::this_thread::sleep_for(fault.pieceDelay);
        }
        return true;
    };

    std::vector<char> buf(1 << 20);
    for (auto& p : source) {
        if (p.file.empty()) {
            if (!send(p.bytes.data(), p.bytes.size()))
                return false;
            continue;
        }
        std::ifstream in(p.file, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(p.from));
        uint64_t left = p.size;
        while (left > 0 && in) {
            in.read(buf.data(), static_cast<std::streamsize>(std::min<uint64_t>(left, buf.size())));
            size_t got = static_cast<size_t>(in.gcount());
            if (got == 0)
                break;
            if (!send(buf.data(), got))
                return false;
            left -= got;
        }
    }
    if (!send(fault.append.data(), fault.append.size()))
        return false;
    if (fault.endless) {
        const std::string zeros(64 * 1024, '\0');
        // Ends when a write fails because the client has left, when a close point is met, or at
        // the server's stop.
        while (send(zeros.data(), zeros.size())) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                break;
        }
        return false;
    }
    (void)closed;
    // A body that the end of the connection delimits needs TLS's close_notify,
    // or the client cannot tell it from a cut connection.
    if (!keepOpen && conn.ssl)
        SSL_shutdown(conn.ssl);
    return keepOpen;
}
