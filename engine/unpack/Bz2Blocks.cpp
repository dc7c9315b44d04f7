/*
 * Cuts bzip2 data that arrives in arbitrary portions into one-block streams that can be decoded
 * independently. Feed buffers the input and Step moves through header, first marker, blocks and
 * end CRC, then back to the header for a stream that follows directly. Blocks may begin at any
 * bit, so their ends are found by searching for the next marker, and Reframe shifts the bits to a
 * byte boundary. DecodeBlockInto decodes such a stream, first with the whole-block decoder and,
 * where that declines, with libbz2, whose working memory DecoderMemory keeps between blocks.
 */
#include "unpack/Bz2Blocks.h"

#include <algorithm>
#include <array>
#include <bzlib.h>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t BlockMarker = 0x314159265359ull;
constexpr uint64_t EndMarker = 0x177245385090ull;

// A marker that ends at bit e (0..7, most significant first) of byte j has five
// whole bytes before that one, j-5 .. j-1, whose values depend only on the marker
// and e. Of the four byte pairs among them, one starts at every fourth offset
// whatever j is, so the search reads a pair at every fourth offset only and
// looks closer where this table holds the pair: 64 of 65536 values.
struct MarkerPairs {
    std::array<uint64_t, 65536 / 64> bits{};
    MarkerPairs()
    {
        for (uint64_t marker : {BlockMarker, EndMarker})
            for (int e = 0; e < 8; ++e)
                for (int k = 1; k <= 4; ++k) {
                    // Byte j-k is the marker shifted right by 8k-7+e, since the marker's last e+1
                    // bits lie in byte j. For the block marker with e = 7 and k = 1 the shifts are
                    // 8 and 16, which give 0x53 and 0x26: the pair 0x2653.
                    const auto low = (marker >> (8 * k - 7 + e)) & 0xff;
                    const auto high = (marker >> (8 * (k + 1) - 7 + e)) & 0xff;
                    const auto pair = static_cast<size_t>((high << 8) | low);
                    bits[pair / 64] |= 1ull << (pair % 64);
                }
    }
    bool Holds(const uint8_t* p) const
    {
        const size_t pair = (static_cast<size_t>(p[0]) << 8) | p[1];
        return (bits[pair / 64] >> (pair % 64)) & 1;
    }
};
const MarkerPairs markerPairs;

// Collects bits most significant first into bytes.
class BitWriter {
public:
    explicit BitWriter(std::string& out) : out_(out) {}
    void Put(uint64_t value, int bits) // bits <= 32
    {
        // Fewer than 8 bits are held between calls, so 32 more fit. Bits already written stay
        // above them in acc_; the cast to char below cuts them off.
        acc_ = (acc_ << bits) | (value & ((1ull << bits) - 1));
        held_ += bits;
        while (held_ >= 8) {
            out_.push_back(static_cast<char>(acc_ >> (held_ - 8)));
            held_ -= 8;
        }
    }
    // Pads the last byte with zero bits: 101 still held becomes 10100000.
    void Flush()
    {
        if (held_ > 0)
            out_.push_back(static_cast<char>(acc_ << (8 - held_)));
        held_ = 0;
    }

private:
    std::string& out_;
    uint64_t acc_ = 0;
    int held_ = 0;
};

} // namespace

DecoderMemory::~DecoderMemory()
{
    for (const Slot& s : slots_)
        std::free(s.memory);
}

// Reuses a free slot of exactly the same size, with its old contents. Once the slots are full,
// memory is handed out without one, and Release frees it instead of keeping it.
void* DecoderMemory::Allocate(void* opaque, int items, int size)
{
    auto& self = *static_cast<DecoderMemory*>(opaque);
    const size_t bytes = static_cast<size_t>(items) * static_cast<size_t>(size);
    for (Slot& s : self.slots_)
        if (!s.inUse && s.bytes == bytes) {
            s.inUse = true;
            return s.memory;
        }
    void* memory = std::malloc(bytes);
    if (memory && self.slots_.size() < MaxSlots)
        self.slots_.push_back({memory, bytes, true});
    return memory;
}

void DecoderMemory::Release(void* opaque, void* memory)
{
    auto& self = *static_cast<DecoderMemory*>(opaque);
    for (Slot& s : self.slots_)
        if (s.memory == memory) {
            s.inUse = false;
            return;
        }
    std::free(memory);
}

// Keeps at most eight strings for Reframe, which wants their capacity and overwrites their
// contents.
void Bz2Splitter::Reuse(std::string bytes)
{
    if (spare_.size() < 8)
        spare_.push_back(std::move(bytes));
}

void Bz2Splitter::Restart(uint64_t offset)
{
    state_ = State::Header;
    buf_.clear();
    // These are byte positions in the whole input, not in buf_; bufBase_ is that of buf_[0]. The
    // next Feed must therefore begin with the byte at offset.
    bufBase_ = fed_ = scanned_ = streamStart_ = offset;
    combined_ = 0;
}

void Bz2Splitter::Feed(const char* data, size_t n, std::vector<Bz2Piece>& out)
{
    if (state_ == State::Failed)
        return;
    buf_.append(data, n);
    fed_ += n;
    Step(out);
}

// Loads eight bytes, so after up to 7 leading bits are shifted out, count may be 1 to 57. Bit 83
// with bufBase_ 8 starts in buf_[2], 3 bits in. Past the buffer it reads zeros, so callers check
// fed_ first where that matters.
uint64_t Bz2Splitter::Bits(uint64_t bit, int count) const
{
    const size_t at = static_cast<size_t>(bit / 8 - bufBase_);
    uint64_t word = 0;
    for (size_t i = 0; i < 8; ++i)
        word = (word << 8) | (at + i < buf_.size() ? static_cast<uint8_t>(buf_[at + i]) : 0);
    return (word << (bit % 8)) >> (64 - count);
}

void Bz2Splitter::Drop(uint64_t byte)
{
    if (byte <= bufBase_)
        return;
    buf_.erase(0, static_cast<size_t>(byte - bufBase_));
    bufBase_ = byte;
}

// Feed ignores further input after this, so one Doubt is reported until Restart.
void Bz2Splitter::Fail(std::vector<Bz2Piece>& out)
{
    state_ = State::Failed;
    buf_.clear();
    out.push_back(Bz2Piece{Bz2Piece::Doubt});
}

// With one block the combined CRC is the block's own (zero rotated, xor crc), so crc can close the
// new stream.
std::string Bz2Splitter::Reframe(uint64_t beginBit, uint64_t endBit, uint32_t crc)
{
    std::string s;
    if (!spare_.empty()) {
        s = std::move(spare_.back());
        spare_.pop_back();
    }
    const uint64_t bits = endBit - beginBit;
    const uint64_t whole = bits / 8;
    s.resize(4 + static_cast<size_t>(whole));
    s.replace(0, 3, "BZh");
    s[3] = level_;
    const auto* src = reinterpret_cast<const uint8_t*>(buf_.data()) + (beginBit / 8 - bufBase_);
    const unsigned shift = beginBit % 8;
    char* dst = s.data() + 4;
    if (shift == 0) {
        std::memcpy(dst, src, static_cast<size_t>(whole));
    } else {
        // src[whole] may be read here; it is in the buffer because the marker found at endBit
        // follows.
        for (uint64_t i = 0; i < whole; ++i)
            dst[i] = static_cast<char>((src[i] << shift) | (src[i + 1] >> (8 - shift)));
    }
    BitWriter w(s);
    const int rest = static_cast<int>(bits % 8);
    // The end marker goes on directly after the last bit: 1003 bits make 125 whole bytes and 3
    // bits, and the marker starts at bit 3 of the next byte.
    if (rest > 0)
        w.Put(Bits(beginBit + whole * 8, rest), rest);
    w.Put(EndMarker >> 24, 24);
    w.Put(EndMarker & 0xffffff, 24);
    w.Put(crc, 32);
    w.Flush();
    return s;
}

// Runs until a state lacks input. Such a state returns unchanged, so the next Feed resumes there.
// Indexing buf_ from 0 in Header relies on bufBase_ being streamStart_, which Restart and the Drop
// after EndCrc ensure.
void Bz2Splitter::Step(std::vector<Bz2Piece>& out)
{
    for (;;) {
        switch (state_) {
        case State::Failed:
            return;
        case State::Header: {
            static const char magic[] = "BZh";
            const size_t have = static_cast<size_t>(fed_ - streamStart_);
            // Compares whatever has arrived, so a wrong first byte fails without waiting for four.
            for (size_t i = 0; i < have && i < 3; ++i)
                if (buf_[i] != magic[i])
                    return Fail(out);
            if (have < 4)
                return;
            if (buf_[3] < '1' || buf_[3] > '9')
                return Fail(out);
            level_ = buf_[3];
            combined_ = 0;
            Bz2Piece start{Bz2Piece::StreamStart};
            start.level = level_ - '0';
            start.offset = streamStart_;
            out.push_back(std::move(start));
            state_ = State::FirstMarker;
            break;
        }
        case State::FirstMarker: {
            if (fed_ - streamStart_ < 10)
                return;
            const uint64_t at = (streamStart_ + 4) * 8;
            const uint64_t marker = Bits(at, 48);
            if (marker == BlockMarker) {
                blockBegin_ = at;
                scanned_ = streamStart_ + 4;
                state_ = State::Blocks;
            } else if (marker == EndMarker) {
                // A stream of empty content has no block; its stored CRC is then compared with 0.
                endBit_ = at;
                state_ = State::EndCrc;
            } else {
                return Fail(out);
            }
            break;
        }
        case State::Blocks: {
            const uint64_t minStart = blockBegin_ + 48;
            const auto* base = reinterpret_cast<const uint8_t*>(buf_.data());
            uint64_t found = 0;
            uint64_t foundMarker = 0;
            uint64_t p = scanned_;
            // A pair at p is looked at once the bytes of every marker it may be
            // part of have arrived: those end at most five bytes after p.
            for (; p + 6 <= fed_ && !foundMarker; p += 4) {
                if (!markerPairs.Holds(base + (p - bufBase_)))
                    continue;
                for (uint64_t j = p + 2; j <= p + 5 && !foundMarker; ++j) {
                    for (int e = 0; e < 8; ++e) {
                        // The marker's last bit is j * 8 + e. Candidates that begin before
                        // minStart are passed over, or the block would find its own marker again.
                        if (j * 8 + e < minStart + 47)
                            continue;
                        const uint64_t start = j * 8 + static_cast<uint64_t>(e) - 47;
                        const uint64_t v = Bits(start, 48);
                        if (v == BlockMarker || v == EndMarker) {
                            found = start;
                            foundMarker = v;
                            break;
                        }
                    }
                }
            }
            if (!foundMarker) {
                scanned_ = p;
                // Bounds how much is buffered while no marker turns up.
                if (fed_ - blockBegin_ / 8 > MaxBlockBytes)
                    return Fail(out);
                return;
            }
            const auto crc = static_cast<uint32_t>(Bits(blockBegin_ + 48, 32));
            Bz2Piece block{Bz2Piece::Block};
            block.bytes = Reframe(blockBegin_, found, crc);
            block.blockCrc = crc;
            out.push_back(std::move(block));
            // Rotates left by one, then xors, so the blocks must be taken in stream order.
            combined_ = ((combined_ << 1) | (combined_ >> 31)) ^ crc;
            if (foundMarker == BlockMarker) {
                blockBegin_ = found;
                // p has already moved past the marker, so the search starts again from its first
                // byte.
                scanned_ = found / 8;
            } else {
                endBit_ = found;
                state_ = State::EndCrc;
            }
            // Comes after Reframe, which still needs the old bytes. The byte holding the marker's
            // first bit is kept, as two blocks may share it.
            Drop(found / 8);
            break;
        }
        case State::EndCrc: {
            // 48 bits of marker and 32 of CRC, rounded up to a byte: endBit_ 1003 gives 1090 / 8 =
            // 136, where another stream may begin.
            const uint64_t end = (endBit_ + 80 + 7) / 8;
            if (fed_ < end)
                return;
            const auto stored = static_cast<uint32_t>(Bits(endBit_ + 48, 32));
            Bz2Piece streamEnd{Bz2Piece::StreamEnd};
            // A mismatch is left to the receiver of the piece; splitting continues.
            streamEnd.crcMatches = stored == combined_;
            streamEnd.offset = end;
            out.push_back(std::move(streamEnd));
            Drop(end);
            streamStart_ = end;
            state_ = State::Header;
            break;
        }
        }
    }
}

// Returns BZ_STREAM_END on success, otherwise a bzip2 error code. The buffer is not shrunk, so its
// first `produced` bytes are the output, not its size.
int DecodeBlockInto(const std::string& stream, std::string& buffer, size_t& produced, size_t limit,
                    DecoderMemory& memory)
{
    switch (memory.WholeBlocks().Decode(stream, buffer, produced, limit)) {
    case Bz2BlockDecoder::Result::Done:
        return BZ_STREAM_END;
    case Bz2BlockDecoder::Result::OutputFull:
        return BZ_OUTBUFF_FULL;
    case Bz2BlockDecoder::Result::Declined:
        break;
    }
    bz_stream strm{};
    strm.bzalloc = DecoderMemory::Allocate;
    strm.bzfree = DecoderMemory::Release;
    strm.opaque = &memory;
    // libbz2 starts from the beginning and overwrites what the first decoder left in the buffer.
    produced = 0;
    if (BZ2_bzDecompressInit(&strm, 0, 0) != BZ_OK)
        return BZ_MEM_ERROR;
    strm.next_in = const_cast<char*>(stream.data());
    strm.avail_in = static_cast<unsigned int>(stream.size());
    int rc = BZ_OK;
    while (rc == BZ_OK) {
        if (produced == buffer.size()) {
            if (buffer.size() >= limit) {
                rc = BZ_OUTBUFF_FULL;
                break;
            }
            buffer.resize(std::min(limit, std::max<size_t>(buffer.size() * 2, 1u << 20)));
        }
        strm.next_out = buffer.data() + produced;
        // avail_out is an unsigned int, so one call is offered at most 1 GiB.
        strm.avail_out = static_cast<unsigned int>(std::min<size_t>(buffer.size() - produced, 1u << 30));
        const unsigned int room = strm.avail_out;
        rc = BZ2_bzDecompress(&strm);
        produced += room - strm.avail_out;
        // With the input used up and room left, libbz2 would keep returning BZ_OK and the loop
        // would not end.
        if (rc == BZ_OK && strm.avail_in == 0 && strm.avail_out > 0)
            rc = BZ_UNEXPECTED_EOF;
    }
    BZ2_bzDecompressEnd(&strm);
    // The input must be one stream exactly; bytes after its end are an error.
    if (rc == BZ_STREAM_END && strm.avail_in != 0)
        rc = BZ_DATA_ERROR;
    return rc;
}

int DecodeBlock(const std::string& stream, std::string& out, size_t limit)
{
    out.clear();
    size_t produced = 0;
    DecoderMemory memory;
    const int rc = DecodeBlockInto(stream, out, produced, limit, memory);
    // Cuts off the unused growth, after a failure too, when out holds what was decoded until then.
    out.resize(produced);
    return rc;
}
