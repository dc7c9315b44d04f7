/*
 * Rebuilds a result from a base and a patch body that may arrive cut at any byte. Write takes the
 * three codec bytes, then splits the rest into records; Feed unpacks each record piece into its
 * stream's pending bytes, and Run spends those bytes on steps and hands the output to the sink.
 * Whatever is half done, be it a record header, a number or a step, stays in members until the
 * next Write. Finish belongs after the last Write, since Write returns quietly when a patch merely
 * stops early. Damage is reported by throwing PatchError.
 */
#include "patch/SuffixDiff.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <bzlib.h>
#include <zstd.h>

namespace {

// Caps one output piece, and is also how many consumed bytes a stream gathers before Feed moves
// the rest down.
constexpr size_t OutPiece = size_t{1} << 16;
// A single move stays below 2^60 in size, so adding one to a position within this bound cannot
// overflow int64_t.
constexpr int64_t MaxMove = int64_t{1} << 61;

ZSTD_DCtx* Dctx(void* p)
{
    return static_cast<ZSTD_DCtx*>(p);
}

// Reads one LEB128 number at `at`; false when the bytes end before it does.
bool ReadNumber(const unsigned char* p, size_t n, size_t& at, uint64_t& v)
{
    v = 0;
    // The low seven bits come first: AC 02 gives 0x2C + (2 << 7) = 300. On a false return `at` has
    // already advanced, so the caller must pass a copy of its position.
    for (int shift = 0; shift < 64; shift += 7) {
        if (at >= n) return false;
        const unsigned char b = p[at++];
        v |= uint64_t{b & 0x7Fu} << shift;
        if (!(b & 0x80)) return true;
    }
    throw PatchError("the patch is damaged (a step's number is too long)");
}

} // namespace

SuffixDiffApply::SuffixDiffApply(const unsigned char* base, size_t baseSize, uint64_t resultSize, unsigned char* room)
    : base_(base), baseSize_(baseSize), resultSize_(resultSize), room_(room)
{
    if (!room_) out_.reserve(OutPiece);
}

SuffixDiffApply::~SuffixDiffApply()
{
    for (Stream& s : streams_) {
        if (!s.dctx) continue;
        if (s.codec == StreamCodec::Zstd) {
            ZSTD_freeDCtx(Dctx(s.dctx));
        } else {
            BZ2_bzDecompressEnd(static_cast<bz_stream*>(s.dctx));
            delete static_cast<bz_stream*>(s.dctx);
        }
    }
}

void SuffixDiffApply::Start(Stream& s, uint8_t codec)
{
    if (codec == static_cast<uint8_t>(StreamCodec::Zstd)) {
        ZSTD_DCtx* d = ZSTD_createDCtx();
        if (!d) throw PatchError("the decompressor cannot start (out of memory?)");
        // Stored before the parameter call, so that the destructor frees the context if that call
        // throws; codec still has its default, Zstd, at that point.
        s.dctx = d;
        // A stream may ask for no larger window than a maker gives it: memory stays bounded.
        if (ZSTD_isError(ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, SuffixDiffWindowLog)))
            throw PatchError("the decompressor cannot start");
    } else if (codec == static_cast<uint8_t>(StreamCodec::Bzip2)) {
        auto* b = new bz_stream{};
        if (BZ2_bzDecompressInit(b, 0, 0) != BZ_OK) {
            delete b;
            throw PatchError("the decompressor cannot start (out of memory?)");
        }
        s.dctx = b;
        s.frameDone = true; // no stream begun: nothing unfinished
    } else {
        throw PatchError("the patch is damaged (an unknown codec)");
    }
    s.codec = static_cast<StreamCodec>(codec);
}

bool SuffixDiffApply::Decode(Stream& s, const unsigned char* data, size_t n)
{
    unsigned char buf[1 << 14];
    if (s.codec == StreamCodec::Zstd) {
        ZSTD_inBuffer in{data, n, 0};
        for (;;) {
            ZSTD_outBuffer o{buf, sizeof buf, 0};
            const size_t rc = ZSTD_decompressStream(Dctx(s.dctx), &o, &in);
            if (ZSTD_isError(rc)) throw PatchError(std::string("the patch is damaged (") + ZSTD_getErrorName(rc) + ")");
            s.pending.insert(s.pending.end(), buf, buf + o.pos);
            // Tested after each buffer of at most 16 KiB, so a small input that expands hugely is
            // stopped soon after passing the limit.
            if (s.Available() > SuffixDiffMaxPending) throw PatchError("the patch is damaged (a stream runs ahead)");
            if (rc == 0) {
                if (in.pos < in.size) throw PatchError("the patch is damaged (a stream goes on after its end)");
                return true;
            }
            // A full output buffer may mean the decoder still holds bytes, so used-up input alone
            // is no reason to stop.
            if (in.pos == in.size && o.pos < o.size) return false;
        }
    }
    // One bzip2 stream after another, each a segment's part: a segment decodes
    // whole as soon as its record is in.
    auto* b = static_cast<bz_stream*>(s.dctx);
    b->next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
    // The cast loses nothing: n is at most a record's length, which comes from four bytes.
    b->avail_in = static_cast<unsigned>(n);
    bool ended = s.frameDone;
    for (;;) {
        if (ended) {
            if (b->avail_in == 0) return true;
            // The unread input has to be saved here, because clearing the struct for the next
            // stream wipes both fields.
            char* next = b->next_in;
            const unsigned left = b->avail_in;
            BZ2_bzDecompressEnd(b);
            *b = bz_stream{};
            if (BZ2_bzDecompressInit(b, 0, 0) != BZ_OK) throw PatchError("the decompressor cannot start (out of memory?)");
            b->next_in = next;
            b->avail_in = left;
            ended = false;
        }
        b->next_out = reinterpret_cast<char*>(buf);
        b->avail_out = sizeof buf;
        const int rc = BZ2_bzDecompress(b);
        if (rc != BZ_OK && rc != BZ_STREAM_END) throw PatchError("the patch is damaged (bzip2 " + std::to_string(rc) + ")");
        const size_t got = sizeof buf - b->avail_out;
        s.pending.insert(s.pending.end(), buf, buf + got);
        if (s.Available() > SuffixDiffMaxPending) throw PatchError("the patch is damaged (a stream runs ahead)");
        if (rc == BZ_STREAM_END) ended = true;
        else if (b->avail_in == 0 && got < sizeof buf) return false;
    }
}

void SuffixDiffApply::Feed(Stream& s, const unsigned char* data, size_t n)
{
    if (s.frameDone && s.codec == StreamCodec::Zstd) throw PatchError("the patch is damaged (a stream goes on after its end)");
    // What was consumed goes before more is decoded, once it is worth the move.
    if (s.used >= OutPiece || s.used == s.pending.size()) {
        // Erasing shifts the unread bytes to the front, so no pointer into pending may be kept
        // across a Feed.
        s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(s.used));
        s.used = 0;
    }
    s.frameDone = Decode(s, data, n);
}

// Takes the next control step when all of it has arrived.
bool SuffixDiffApply::NextStep()
{
    Stream& c = streams_[0];
    // Works on a copy of the position: if any of the three numbers is incomplete, c.used stays put
    // and the whole step is read again later.
    size_t at = c.used;
    uint64_t add = 0, copy = 0, seek = 0;
    const unsigned char* p = c.pending.data();
    if (!ReadNumber(p, c.pending.size(), at, add) || !ReadNumber(p, c.pending.size(), at, copy) ||
        !ReadNumber(p, c.pending.size(), at, seek))
        return false;
    c.used = at;
    const uint64_t left = resultSize_ - produced_;
    // Compared by subtraction because add + copy could wrap. With 10 bytes left, add 6 and copy 5
    // fail, as 5 > 4.
    if (add > left || copy > left - add) throw PatchError("the patch is damaged (steps beyond the result)");
    // A step that adds nothing may start with the position outside the base, since it reads no
    // base bytes. The sign is tested before the casts.
    if (add > 0 && (basePos_ < 0 || static_cast<uint64_t>(basePos_) > baseSize_ || add > baseSize_ - static_cast<uint64_t>(basePos_)))
        throw PatchError("the patch is damaged (a step reads outside the base)");
    if (seek >> 61) throw PatchError("the patch is damaged (a step moves too far)");
    addLeft_ = add;
    copyLeft_ = copy;
    // Odd values are negative: 5 gives -2 - 1 = -3, while 4 gives 2.
    seek_ = (seek & 1) ? -static_cast<int64_t>(seek >> 1) - 1 : static_cast<int64_t>(seek >> 1);
    inStep_ = true;
    return true;
}

void SuffixDiffApply::Emit(const PatchSink& sink, size_t n)
{
    // The address must be taken before produced_ grows, as it marks where this piece starts in the
    // room.
    const unsigned char* piece = room_ ? room_ + produced_ : out_.data();
    produced_ += n;
    if (!sink(piece, n)) throw PatchError("the result could not be written");
    out_.clear();
}

// Carries out the steps as far as the streams have arrived.
void SuffixDiffApply::Run(const PatchSink& sink)
{
    Stream& diff = streams_[1];
    Stream& extra = streams_[2];
    for (;;) {
        if (!inStep_ && !NextStep()) return;
        while (addLeft_ > 0) {
            // With 100000 bytes to add and 70000 available, the passes take 65536 and 4464, then
            // Run returns; addLeft_ keeps the other 30000 for the next call.
            const size_t take = static_cast<size_t>(std::min<uint64_t>({addLeft_, diff.Available(), OutPiece}));
            if (take == 0) return;
            const unsigned char* b = base_ + basePos_;
            const unsigned char* d = diff.pending.data() + diff.used;
            unsigned char* to = room_ ? room_ + produced_ : nullptr;
            if (!to) {
                out_.resize(take);
                to = out_.data();
            }
            // The sum wraps on purpose: base 250 plus diff 10 gives 4.
            for (size_t i = 0; i < take; ++i) to[i] = static_cast<unsigned char>(b[i] + d[i]);
            diff.used += take;
            basePos_ += static_cast<int64_t>(take);
            addLeft_ -= take;
            Emit(sink, take);
        }
        while (copyLeft_ > 0) {
            const size_t take = static_cast<size_t>(std::min<uint64_t>({copyLeft_, extra.Available(), OutPiece}));
            if (take == 0) return;
            const unsigned char* e = extra.pending.data() + extra.used;
            if (room_) std::memcpy(room_ + produced_, e, take);
            else out_.assign(e, e + take);
            extra.used += take;
            copyLeft_ -= take;
            Emit(sink, take);
        }
        // Where the move lands is checked by the next step that adds; here only
        // that the position stays a number.
        basePos_ += seek_;
        // Checked after every step, so that a chain of moves cannot add up to an overflow.
        if (basePos_ > MaxMove || basePos_ < -MaxMove) throw PatchError("the patch is damaged (a step moves too far)");
        inStep_ = false;
    }
}

void SuffixDiffApply::Write(const unsigned char* data, size_t n, const PatchSink& sink)
{
    // The codec bytes may be spread over several calls; codecsGot_ picks the stream each one
    // starts, in the order control, diff, extra.
    while (n > 0 && codecsGot_ < streams_.size()) {
        Start(streams_[codecsGot_++], *data);
        ++data;
        --n;
    }
    while (n > 0) {
        if (ended_) throw PatchError("the patch has bytes after its end");
        // headGot_ stays at 5 while the record's bytes arrive, so later calls skip the header and
        // go on with recordLeft_.
        if (headGot_ < sizeof recordHead_) {
            const size_t take = std::min(n, sizeof recordHead_ - headGot_);
            std::memcpy(recordHead_ + headGot_, data, take);
            headGot_ += take;
            data += take;
            n -= take;
            if (headGot_ < sizeof recordHead_) return;
            recordLeft_ = uint64_t{recordHead_[1]} | uint64_t{recordHead_[2]} << 8 | uint64_t{recordHead_[3]} << 16 |
                          uint64_t{recordHead_[4]} << 24;
            if (recordHead_[0] > static_cast<uint8_t>(SuffixStream::Extra))
                throw PatchError("the patch is damaged (an unknown stream)");
            if (recordHead_[0] == static_cast<uint8_t>(SuffixStream::End)) {
                if (recordLeft_ != 0) throw PatchError("the patch is damaged (its end)");
                ended_ = true;
                // Any byte still left in this call then meets the ended_ test at the top of the
                // loop and throws.
                continue;
            }
            if (recordLeft_ == 0) throw PatchError("the patch is damaged (an empty record)");
        }
        const size_t take = static_cast<size_t>(std::min<uint64_t>(n, recordLeft_));
        // The End record never gets here, so the index is 0 to 2. The piece is empty when the
        // header was the last thing in this call's data.
        Feed(streams_[recordHead_[0] - 1u], data, take);
        data += take;
        n -= take;
        recordLeft_ -= take;
        if (recordLeft_ == 0) headGot_ = 0;
        // Runs after every piece, so decoded bytes are spent as early as possible and pending
        // stays under its limit.
        Run(sink);
    }
}

void SuffixDiffApply::Finish() const
{
    if (!ended_ || codecsGot_ < streams_.size()) throw PatchError("the patch is cut short");
    // A bzip2 stream that got no bytes passes, but a zstd one needs a complete frame even when
    // empty. Leftover decoded bytes mean the steps did not use everything.
    for (const Stream& s : streams_)
        if (!s.frameDone || s.Available() != 0) throw PatchError("the patch is damaged (streams and steps disagree)");
    // Catches a step still waiting for diff or extra bytes, and a control stream that stopped
    // before the result was full.
    if (inStep_ || produced_ != resultSize_) throw PatchError("the patch is damaged (result size)");
}
