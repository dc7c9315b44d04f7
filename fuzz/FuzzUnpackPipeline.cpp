// Bytes of a transfer as the fetch hands them over: back-to-back bzip2 streams,
// one per entry, cut into pieces of any size, through the splitter and unpack
// pipeline, on several decoder threads and on one. What comes out, entry by
// entry, must be what libbz2 makes of the same bytes: every entry the pipeline
// ends is libbz2's, the entry it is writing is the start of libbz2's, and
// streams that libbz2 decodes whole are all accepted.
//
// Input: one byte of flags (bit 0: three decoder threads, else one; bit 1: the
// object's bytes are replayed by the caller, else kept by the pipeline), four
// bytes that seed the piece sizes, then the transfer's bytes.
#include "unpack/UnpackPipeline.h"

#include <bzlib.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Inputs that decode to more than this are left out: a few bytes of bzip2 can
// stand for tens of megabytes.
constexpr size_t OutputLimit = 8u << 20;

struct Reference {
    std::vector<std::string> entries; // the streams that ended
    std::string partial;              // what the stream after them gave before it stopped
    bool whole = false;               // every byte belongs to a stream that ended
    bool failed = false;              // libbz2 refused a byte (not merely ran out of them)
    bool tooLarge = false;
};

Reference DecodeWithLibbz2(std::string_view data)
{
    Reference r;
    size_t at = 0, total = 0;
    static char buf[1 << 16];
    while (at < data.size()) {
        bz_stream s{};
        if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK)
            std::abort();
        s.next_in = const_cast<char*>(data.data() + at);
        s.avail_in = static_cast<unsigned>(data.size() - at);
        std::string out;
        int rc = BZ_OK;
        do {
            s.next_out = buf;
            s.avail_out = sizeof buf;
            rc = BZ2_bzDecompress(&s);
            out.append(buf, sizeof buf - s.avail_out);
            if ((total += sizeof buf - s.avail_out) > OutputLimit) {
                r.tooLarge = true;
                break;
            }
        } while (rc == BZ_OK && (s.avail_in > 0 || s.avail_out == 0));
        const size_t consumed = data.size() - at - s.avail_in;
        BZ2_bzDecompressEnd(&s);
        if (r.tooLarge)
            return r;
        if (rc != BZ_STREAM_END) {
            r.failed = rc != BZ_OK;
            r.partial = std::move(out);
            return r;
        }
        r.entries.push_back(std::move(out));
        at += consumed;
    }
    r.whole = true;
    return r;
}

// The entries as the pipeline hands them over, with a one-decoder path of its
// own like the unpacking's.
class Sink : public UnpackSink {
public:
    Sink() { BZ2_bzDecompressInit(&strm_, 0, 0); }
    ~Sink() override { BZ2_bzDecompressEnd(&strm_); }
    void Reset()
    {
        entries.clear();
        current.clear();
        Restart();
    }
    bool Output(const char* data, size_t n) override
    {
        current.append(data, n);
        return current.size() <= 2 * OutputLimit;
    }
    bool EntryEnd() override
    {
        entries.push_back(std::move(current));
        current.clear();
        Restart();
        return true;
    }
    void RestartEntry() override
    {
        current.clear();
        Restart();
    }
    bool Serial(const char* data, size_t n) override
    {
        static char out[1 << 16];
        strm_.next_in = const_cast<char*>(data);
        strm_.avail_in = static_cast<unsigned>(n);
        bool outputPending = false;
        while (strm_.avail_in > 0 || outputPending) {
            strm_.next_out = out;
            strm_.avail_out = sizeof out;
            const int rc = BZ2_bzDecompress(&strm_);
            const size_t produced = sizeof out - strm_.avail_out;
            outputPending = rc == BZ_OK && produced == sizeof out;
            if (rc != BZ_OK && rc != BZ_STREAM_END)
                return false;
            if (!Output(out, produced))
                return false;
            if (rc == BZ_STREAM_END) {
                char* next = strm_.next_in;
                const unsigned left = strm_.avail_in;
                EntryEnd();
                strm_.next_in = next;
                strm_.avail_in = left;
            }
        }
        return true;
    }

    std::vector<std::string> entries;
    std::string current;

private:
    void Restart()
    {
        BZ2_bzDecompressEnd(&strm_);
        strm_ = bz_stream{};
        if (BZ2_bzDecompressInit(&strm_, 0, 0) != BZ_OK)
            std::abort();
    }
    bz_stream strm_{};
};

bool StartsWith(const std::string& whole, const std::string& start)
{
    return whole.size() >= start.size() && whole.compare(0, start.size(), start) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < 5)
        return 0;
    const uint8_t flags = input[0];
    uint32_t rng;
    std::memcpy(&rng, input + 1, 4);
    const std::string_view data(reinterpret_cast<const char*>(input + 5), size - 5);
    const Reference ref = DecodeWithLibbz2(data);
    if (ref.tooLarge)
        return 0;

    static Sink sinks[2];
    static UnpackPipeline pipelines[2] = {UnpackPipeline(sinks[0], 1), UnpackPipeline(sinks[1], 3)};
    const int which = flags & 1;
    Sink& sink = sinks[which];
    UnpackPipeline& pipeline = pipelines[which];
    sink.Reset();

    size_t fed = 0;
    if (flags & 2)
        pipeline.Begin([&](uint64_t length, const std::function<bool(const char*, size_t)>& take) {
            if (length > fed)
                std::abort(); // asks for bytes it was never given
            return take(data.data() + fed - length, static_cast<size_t>(length));
        });
    else
        pipeline.Begin();

    // Piece sizes up to one of a few bounds, from single bytes to all at once.
    static const size_t bounds[] = {1, 3, 17, 256, 4096, 65536, 1 << 20, SIZE_MAX};
    const size_t bound = bounds[(rng >> 29) & 7];
    bool accepted = true;
    while (fed < data.size() && accepted) {
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        const size_t n = std::min(data.size() - fed, bound == SIZE_MAX ? data.size() : 1 + rng % bound);
        fed += n;
        accepted = pipeline.Feed(data.data() + fed - n, n);
    }
    if (accepted)
        accepted = pipeline.Finish();

    // Every entry ended is libbz2's, in order; the one being written is the start of the next.
    if (sink.entries.size() > ref.entries.size())
        std::abort();
    for (size_t i = 0; i < sink.entries.size(); ++i)
        if (sink.entries[i] != ref.entries[i])
            std::abort();
    const std::string& next = sink.entries.size() < ref.entries.size() ? ref.entries[sink.entries.size()] : ref.partial;
    if (!StartsWith(next, sink.current))
        std::abort();
    // What libbz2 decodes whole is accepted whole; a transfer that merely stopped
    // early has all its ended streams ended.
    if (ref.whole && (!accepted || sink.entries.size() != ref.entries.size() || !sink.current.empty()))
        std::abort();
    if (accepted && !ref.failed && sink.entries.size() != ref.entries.size())
        std::abort();
    return 0;
}
