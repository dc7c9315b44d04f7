#pragma once
// Drives transfers on a libcurl multi handle in short slices, so that between
// two slices the run's own clocks are read: a stop (a pause, a close, Ctrl-Z)
// ends every transfer at once, whatever the server does and whatever the speed
// limit, and a transfer on which no byte arrived for the silence limit ends as
// timed out.
//
// Silence counts only the time spent waiting on the network once the request
// went out: a transfer still waiting for a connection (the host's are all busy)
// or held by the run's speed limit or by the unpacking is not waiting for its
// server, and a server that is sending is never taken for a silent one.
#include <chrono>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

typedef void CURL;
typedef void CURLM;

class TransferLoop {
public:
    TransferLoop();
    ~TransferLoop();
    TransferLoop(const TransferLoop&) = delete;
    TransferLoop& operator=(const TransferLoop&) = delete;

    CURLM* Multi() const { return multi_; }

    // The transfer joins the loop; false when the library refuses it.
    bool Add(CURL* handle);
    // The transfer leaves the loop, ended or not.
    void Remove(CURL* handle);

    // Runs the transfers for at most `wait` (shorter while a byte may come) and
    // returns those that ended, each with its result (a CURLcode). Transfers that
    // stayed silent for the limit end with CURLE_OPERATION_TIMEDOUT; on a stop of
    // the thread every transfer ends with CURLE_ABORTED_BY_CALLBACK. Ended
    // transfers have left the loop.
    using Ended = std::vector<std::pair<CURL*, int>>;
    Ended Step(std::chrono::milliseconds wait);

    // The longest wait of one slice: a stop is seen within it.
    static constexpr std::chrono::milliseconds Slice{100};
    // Connections to one host at most. Over HTTP/2 the transfers share one as
    // streams; a host that speaks only HTTP/1.1 serves this many at once.
    static constexpr long HostConnections = 4;
    // The ceiling while many small objects come one request each (a store
    // without packs): over HTTP/1.1 each request costs a round trip on its
    // connection, so more connections bring more of them at once. Six, as
    // browsers open per host: a server made for browsers expects that many
    // from one client, and a worker per connection (Apache's prefork) is not
    // asked for more.
    static constexpr long SmallObjectHostConnections = 6;
    // Sets the ceiling for the transfers from now on.
    void SetHostConnections(long most);

private:
    struct Silence {
        bool asked = false;                    // the request went out on a connection
        int64_t bytes = -1;                    // received so far, headers included
        std::chrono::nanoseconds quiet{0};     // waited on the network since the last of them
    };
    void Watch(std::chrono::nanoseconds waited, Ended& ended);
    void Leave(CURL* handle);
    // The library's call right before a request goes out on its connection.
    static int Asked(void* silence, char* primaryIp, char* localIp, int primaryPort, int localPort);

    CURLM* multi_ = nullptr;
    std::map<CURL*, Silence> transfers_;
};

// The loop of the calling thread's run (null: none). A run sets it for its
// thread, so that all its transfers, one at a time or the store's many at once,
// share one multi handle and its connections.
void SetThreadTransferLoop(TransferLoop* loop);
TransferLoop* ThreadTransferLoop();

// One transfer to its end on the thread's loop (a loop of its own when the thread
// has none): the replacement of curl_easy_perform for every transfer of a run.
int PerformTransfer(CURL* handle);
