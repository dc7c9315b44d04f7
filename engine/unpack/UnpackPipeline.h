#pragma once
// The bytes of a fetch transfer, unpacked on every logical processor while they
// arrive. The splitter cuts the back-to-back bzip2 streams into their blocks, the
// pool decodes the blocks side by side, and the results are handed back in the
// order of the data, so that each entry's file is written and hashed in order.
//
// On any doubt (a block that does not decode, a combined CRC that differs, bytes
// that are no stream, an object far larger than its kind allows) the pipeline
// goes back to one decoder: the entry being written starts over from its first
// compressed byte, and the rest of the transfer goes through the one-decoder
// path, whose messages are those of the unpacking.
#include "unpack/Bz2Blocks.h"
#include "unpack/DecodePool.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

// What the pipeline does to the entries; implemented by the unpacking.
class UnpackSink {
public:
    virtual ~UnpackSink() = default;
    // The next bytes of the current entry's content; false refuses the transfer.
    virtual bool Output(const char* data, size_t n) = 0;
    // The current entry's stream has ended: finish it, go to the next entry.
    virtual bool EntryEnd() = 0;
    // The current entry starts over: its content so far is dropped.
    virtual void RestartEntry() = 0;
    // The one-decoder path for these bytes; false refuses the transfer.
    virtual bool Serial(const char* data, size_t n) = 0;
};

class UnpackPipeline {
public:
    // Reads the compressed bytes of the current object again, from its first byte
    // up to `length`, handing them to `take` in order; false when they cannot be read.
    using Replay = std::function<bool(uint64_t length, const std::function<bool(const char*, size_t)>& take)>;

    // With fewer than two threads the blocks are decoded in the caller's thread.
    UnpackPipeline(UnpackSink& sink, int threads);

    // A new transfer begins with the first byte of an object. With a replay the
    // object's bytes are kept elsewhere (a large entry's received bytes on disk);
    // without one the pipeline keeps them in memory until the object is written.
    void Begin(Replay replay = {});
    // The next bytes of the transfer; false refuses them (the transfer stops).
    bool Feed(const char* data, size_t n);
    // The transfer has ended well: everything received is written. False: refused.
    bool Finish();
    // Bytes of the current object received so far.
    uint64_t CurrentObjectBytes() const { return fed_ - objectStart_; }
    // True once the transfer went back to one decoder (from the start on one thread).
    bool Serial() const { return serial_; }
    // True while Finish writes what was still being decoded when the transfer ended.
    bool Finishing() const { return finishing_; }

    // Bytes of an object kept in memory beyond which the one-decoder path takes over.
    static constexpr size_t MemoryReplayLimit = 24u << 20;
    // Blocks in flight at most per decoder thread.
    static constexpr size_t BlocksPerThread = 2;

private:
    struct Item {
        Bz2Piece::Kind kind;
        bool crcMatches = false;
        uint64_t offset = 0;
    };
    bool Drain(bool all);
    bool TakeBlock();
    bool GoSerial();
    void ForgetKept(size_t n); // the first n kept bytes belong to a finished object

    UnpackSink& sink_;
    int threads_;
    std::unique_ptr<DecodePool> pool_;
    Bz2Splitter splitter_;
    std::deque<Item> items_;
    Replay replay_;
    std::string kept_;        // memory replay: bytes from objectStart_ on, from keptBegin_
    size_t keptBegin_ = 0;
    uint64_t objectStart_ = 0;
    uint64_t fed_ = 0;
    bool serial_ = false;
    bool finishing_ = false;
};
