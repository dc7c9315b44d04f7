#pragma once
// Cutting bzip2 streams into blocks that decode on their own.
//
// A bzip2 stream is a header ("BZh" and the level digit), then blocks, each
// starting with the 48-bit marker 0x314159265359 and the block's CRC, then the
// 48-bit end marker 0x177245385090, the stream's combined CRC and padding up to
// the next byte. Blocks are bit-aligned, so the markers are searched at every
// bit offset. A block found that way becomes a stream of its own: the header,
// the block's bits moved to a byte boundary, the end marker and, as combined CRC,
// the block's CRC (the combined CRC of one block is that block's CRC: it starts
// at 0 and is rotated left by one bit before each block's CRC is xor-ed in).
//
// The markers may also occur by chance inside compressed data. Such a false cut
// makes the pieces fail their own decoding or their CRCs, and the stream's
// combined CRC then differs from the one computed over the blocks: whoever uses
// the pieces must treat any such failure as doubt and decode the stream whole.
#include "unpack/Bz2BlockDecoder.h"

#include <cstdint>
#include <string>
#include <vector>

struct Bz2Piece {
    enum Kind {
        StreamStart, // a header was read; `level` holds its digit
        Block,       // `bytes` is a one-block stream; `blockCrc` its CRC
        StreamEnd,   // `crcMatches`: the stored combined CRC is that of the blocks found
        Doubt,       // what arrived is not a stream this splitter can cut; nothing follows
    };
    explicit Bz2Piece(Kind k) : kind(k) {}
    Kind kind;
    int level = 0;
    std::string bytes;
    uint32_t blockCrc = 0;
    bool crcMatches = false;
    uint64_t offset = 0; // StreamStart: byte offset of the stream's first byte; StreamEnd: just after it
};

// Cuts bytes arriving in pieces of any size into the blocks of the back-to-back
// streams they carry. Memory: the bytes of the block being searched, at most
// MaxBlockBytes; a longer block is a doubt.
class Bz2Splitter {
public:
    static constexpr size_t MaxBlockBytes = 2u << 20;

    // Appends what the bytes completed to `out`. After a Doubt it takes no more.
    void Feed(const char* data, size_t n, std::vector<Bz2Piece>& out);
    // Forgets everything: the next byte fed is the first of a new stream at `offset`.
    void Restart(uint64_t offset);
    // Takes back a block's bytes once they are decoded: the next block is framed
    // into this buffer instead of a fresh one.
    void Reuse(std::string bytes);
    // Byte offset of the next byte Feed expects.
    uint64_t Offset() const { return fed_; }
    // True between streams (nothing of a stream pending).
    bool BetweenStreams() const { return state_ == State::Header && buf_.empty(); }

private:
    enum class State { Header, FirstMarker, Blocks, EndCrc, Failed };
    void Step(std::vector<Bz2Piece>& out);
    std::string Reframe(uint64_t beginBit, uint64_t endBit, uint32_t crc);
    uint64_t Bits(uint64_t bit, int count) const; // from buf_, MSB first
    void Drop(uint64_t byte);                     // forgets the bytes before this absolute offset
    void Fail(std::vector<Bz2Piece>& out);

    State state_ = State::Header;
    std::string buf_;        // bytes from bufBase_ on
    uint64_t bufBase_ = 0;   // absolute offset of buf_[0]
    uint64_t fed_ = 0;       // absolute offset of the next byte to arrive
    uint64_t scanned_ = 0;   // absolute offset of the next byte pair the marker search looks at
    uint64_t streamStart_ = 0;
    uint64_t blockBegin_ = 0; // bit offset of the current block's marker
    uint64_t endBit_ = 0;     // bit offset of the end marker
    char level_ = '9';
    uint32_t combined_ = 0;
    std::vector<std::string> spare_; // buffers given back by Reuse
};

// libbz2 asks for its decoder state when a stream starts and, once it read the
// header, for a work array of four bytes per byte of the block size (3.6 MB at
// level 9). A thread decodes one block after another: handing it the same memory
// each time spares the system a fresh set of pages (and their faults) per block.
// One per decoding thread, owned by that thread's function (not thread_local:
// the Windows runtime tears thread-local objects down badly at process exit).
class DecoderMemory {
public:
    DecoderMemory() = default;
    ~DecoderMemory();
    DecoderMemory(const DecoderMemory&) = delete;
    DecoderMemory& operator=(const DecoderMemory&) = delete;
    // bzip2's allocation hooks; `opaque` is the DecoderMemory.
    static void* Allocate(void* opaque, int items, int size);
    static void Release(void* opaque, void* memory);
    // The decoder that takes a block first, with work memory of its own.
    Bz2BlockDecoder& WholeBlocks() { return wholeBlocks_; }

private:
    // The state and the work array; a few more for streams of other levels.
    static constexpr size_t MaxSlots = 4;
    struct Slot {
        void* memory;
        size_t bytes;
        bool inUse;
    };
    std::vector<Slot> slots_;
    Bz2BlockDecoder wholeBlocks_;
};

// Decodes a one-block stream made by Bz2Splitter into `out`, giving up (result
// BZ_OUTBUFF_FULL) once the output would pass `limit` bytes. Returns BZ_STREAM_END
// when the block decoded and its CRC matched, a bzip2 error code otherwise.
// Bz2BlockDecoder takes the block first; what it declines goes to libbz2.
int DecodeBlock(const std::string& stream, std::string& out, size_t limit);
// The same, decoding into the first `produced` bytes of `buffer`, which only ever
// grows: a buffer used for one block after another is neither allocated nor
// cleared again.
int DecodeBlockInto(const std::string& stream, std::string& buffer, size_t& produced, size_t limit,
                    DecoderMemory& memory);
