#pragma once
// Threads that decode one-block bzip2 streams side by side. Jobs go in in the
// order of the data and come out in that same order, whichever finishes first.
#include "unpack/Bz2Blocks.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DecodePool {
public:
    struct Job {
        std::string input;  // a one-block stream (Bz2Splitter)
        std::string output; // the decoded bytes are its first `produced`
        size_t produced = 0;
        int result = 0;     // DecodeBlockInto's result
        bool done = false;
    };

    // `threads` decoders; with none, Submit decodes each block itself (on one
    // processor a thread would only take turns with its caller). A block whose
    // output passes `outputLimit` comes back as BZ_OUTBUFF_FULL for its taker to
    // decode in pieces.
    DecodePool(int threads, size_t outputLimit);
    ~DecodePool();
    DecodePool(const DecodePool&) = delete;
    DecodePool& operator=(const DecodePool&) = delete;

    void Submit(std::string input);
    // Jobs submitted and not yet taken.
    size_t Pending() const;
    bool FrontDone() const;
    // The oldest job, once it is done (waits for it); null when none is pending.
    std::unique_ptr<Job> TakeFront();
    // Takes back a job once its output is used, keeping its output buffer for a
    // later block; returns the job's input for the splitter to reuse.
    std::string Recycle(std::unique_ptr<Job> job);
    // Drops every job, waiting for those being decoded.
    void Clear();

private:
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;  // decoders: a job or the end
    std::condition_variable doneCv_; // the taker: a job finished
    std::deque<std::unique_ptr<Job>> order_;
    std::deque<Job*> queue_;
    std::vector<std::unique_ptr<Job>> spare_;
    size_t running_ = 0;
    bool stopping_ = false;
    size_t outputLimit_;
    DecoderMemory ownMemory_; // for the blocks Submit decodes itself
    std::vector<std::thread> threads_;
};
