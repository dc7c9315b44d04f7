// latency_proxy: a TCP relay on 127.0.0.1 that makes loopback look like a far
// link, for benchmarks: every byte is held for half the round-trip time in each
// direction, and the bytes towards the client share one link of a fixed rate
// (all connections together, as a player's line is shared by every stream).
//
//   latency_proxy TARGET_PORT [--rtt-ms N] [--rate BYTES_PER_SECOND]
//
// Prints the port it listens on as its first line, then relays until killed.
// Each connection has two pumps per direction: a reader that stamps what it
// reads with the moment it may leave, and a writer that sends it then (later
// when the shared link is busy). The kernel has no traffic shaping here, so
// this is the stand-in.
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::microseconds g_oneWay{20'000};
double g_rate = 0; // bytes per second towards the client; 0: unlimited

// The shared link towards the clients: when it is free again. A piece goes on
// the link when it is there and the link is free; it is there from the moment
// its writer had it in hand, not from when the writer's thread woke up, so a
// wake-up a few milliseconds late costs the link no time (the piece leaves at
// once to catch up). A writer held longer (the client reads nothing) left the
// link idle, as a real one would be.
std::mutex g_linkMutex;
Clock::time_point g_linkFree;

// Takes the link for `bytes` that are ready from `ready` on; returns when they have crossed it.
Clock::time_point TakeLink(size_t bytes, Clock::time_point ready)
{
    if (g_rate <= 0)
        return Clock::now();
    std::lock_guard<std::mutex> lock(g_linkMutex);
    if (g_linkFree < ready)
        g_linkFree = ready;
    g_linkFree += std::chrono::microseconds(static_cast<int64_t>(static_cast<double>(bytes) * 1e6 / g_rate));
    return g_linkFree;
}

struct Chunk {
    Clock::time_point due;
    std::string bytes; // empty: the sender closed its side
};

class Direction {
public:
    Direction(int from, int to, bool towardsClient) : from_(from), to_(to), towardsClient_(towardsClient) {}

    void Read()
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = recv(from_, buffer, sizeof buffer, 0);
            Chunk c{Clock::now() + g_oneWay, n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string()};
            {
                std::lock_guard<std::mutex> lock(mutex_);
                queue_.push_back(std::move(c));
            }
            ready_.notify_one();
            if (n <= 0)
                return;
        }
    }

    void Write()
    {
        for (;;) {
            Chunk c;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [&] { return !queue_.empty(); });
                c = std::move(queue_.front());
                queue_.pop_front();
            }
            std::this_thread::sleep_until(c.due);
            if (c.bytes.empty()) {
                shutdown(to_, SHUT_WR);
                return;
            }
            // Paced in pieces, so that streams of other connections interleave on
            // the link; the next piece is ready once the one before has crossed it.
            Clock::time_point ready = c.due;
            for (size_t at = 0; at < c.bytes.size();) {
                const size_t n = std::min<size_t>(c.bytes.size() - at, 16384);
                if (towardsClient_) {
                    ready = TakeLink(n, std::max(ready, Clock::now() - std::chrono::milliseconds(5)));
                    std::this_thread::sleep_until(ready);
                }
                const ssize_t sent = send(to_, c.bytes.data() + at, n, MSG_NOSIGNAL);
                if (sent <= 0) {
                    shutdown(from_, SHUT_RD);
                    return;
                }
                at += static_cast<size_t>(sent);
            }
        }
    }

private:
    int from_, to_;
    bool towardsClient_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Chunk> queue_;
};

void Relay(int client, uint16_t targetPort)
{
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(targetPort);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        close(client);
        close(server);
        return;
    }
    const int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Direction up(client, server, false), down(server, client, true);
    std::thread pumps[] = {std::thread([&] { up.Read(); }), std::thread([&] { up.Write(); }),
                           std::thread([&] { down.Read(); }), std::thread([&] { down.Write(); })};
    for (std::thread& t : pumps)
        t.join();
    close(client);
    close(server);
}

int Usage()
{
    std::fputs("usage: latency_proxy TARGET_PORT [--rtt-ms N] [--rate BYTES_PER_SECOND]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const long targetPort = std::strtol(argv[1], nullptr, 10);
    if (targetPort <= 0 || targetPort > 65535)
        return Usage();
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rtt-ms") == 0)
            g_oneWay = std::chrono::microseconds(std::strtol(argv[i + 1], nullptr, 10) * 500);
        else if (std::strcmp(argv[i], "--rate") == 0)
            g_rate = std::strtod(argv[i + 1], nullptr);
        else
            return Usage();
    }
    std::signal(SIGPIPE, SIG_IGN);
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 128) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("latency_proxy");
        return 1;
    }
    std::printf("%u\n", ntohs(address.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        std::thread(Relay, client, static_cast<uint16_t>(targetPort)).detach();
    }
}
