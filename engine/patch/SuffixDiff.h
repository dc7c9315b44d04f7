#pragma once
// The suffix-diff patch kind's body, and its application in pieces.
//
// The result is rebuilt by a list of steps, each "add A bytes, copy C bytes, move
// the base position by S": the next A bytes of the result are the base's bytes
// at the base position plus the diff stream's bytes (byte-wise, modulo 256), the
// C bytes after them come from the extra stream, then the base position moves
// by A + S. Executables change mostly in addresses, so where code moved the diff
// stream is nearly all zeros and compresses to almost nothing.
//
// The body starts with three bytes, the codec of each stream (control, diff,
// extra): 1 one zstd frame, 2 one bzip2 stream (which often packs the diff
// stream's sparse bytes tighter). The streams follow cut into records "stream
// (1 byte: 1, 2 or 3), length (4 bytes, little-endian), bytes", interleaved so
// that each stream's records arrive about when the result needs them; a record
// of stream 0 and length 0 ends the body. A control step is three LEB128
// numbers: A, C, and S zigzag-coded.
//
// Memory while applying: the base through its mapping; three decoders whose
// windows are at most 2^SuffixDiffWindowLog bytes each (a bzip2 one takes under
// 4 MiB); the decoded bytes that
// wait for their turn, at most SuffixDiffMaxPending per stream (a patch that
// needs more is refused as damaged); 64 KiB of output when no room is given.
// About 30 MiB in all, whatever the sizes of base and result.
#include "patch/Patch.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr int SuffixDiffWindowLog = 23;
inline constexpr size_t SuffixDiffMaxPending = size_t{4} << 20;
// Result bytes a maker covers before it flushes the streams and interleaves
// their records; a maker cuts longer steps.
inline constexpr size_t SuffixDiffSegment = size_t{1} << 20;

enum class SuffixStream : uint8_t { End = 0, Control = 1, Diff = 2, Extra = 3 };
enum class StreamCodec : uint8_t { Zstd = 1, Bzip2 = 2 };

class SuffixDiffApply {
public:
    // `room`, when given, holds the whole result (resultSize bytes) and is
    // written in place; the sink's pieces then lie in it.
    SuffixDiffApply(const unsigned char* base, size_t baseSize, uint64_t resultSize, unsigned char* room);
    ~SuffixDiffApply();
    SuffixDiffApply(const SuffixDiffApply&) = delete;
    SuffixDiffApply& operator=(const SuffixDiffApply&) = delete;

    void Write(const unsigned char* data, size_t n, const PatchSink& sink);
    void Finish() const;
    uint64_t Produced() const { return produced_; }

private:
    struct Stream {
        StreamCodec codec = StreamCodec::Zstd;
        void* dctx = nullptr; // a ZSTD_DCtx or a bz_stream
        std::vector<unsigned char> pending;
        size_t used = 0;      // of pending, already consumed
        bool frameDone = false; // zstd: its frame ended; bzip2: no stream of it left unfinished
        size_t Available() const { return pending.size() - used; }
    };
    void Start(Stream& s, uint8_t codec);
    void Feed(Stream& s, const unsigned char* data, size_t n);
    // Decodes what `data` holds into `s.pending`; true when the stream then stands complete.
    bool Decode(Stream& s, const unsigned char* data, size_t n);
    bool NextStep();
    void Run(const PatchSink& sink);
    void Emit(const PatchSink& sink, size_t n);

    const unsigned char* base_;
    size_t baseSize_;
    uint64_t resultSize_;
    unsigned char* room_;
    std::vector<unsigned char> out_;
    std::array<Stream, 3> streams_;
    size_t codecsGot_ = 0;
    // The record being read.
    unsigned char recordHead_[5]{};
    size_t headGot_ = 0;
    uint64_t recordLeft_ = 0;
    bool ended_ = false;
    // The step being carried out.
    bool inStep_ = false;
    uint64_t addLeft_ = 0, copyLeft_ = 0;
    int64_t seek_ = 0;
    int64_t basePos_ = 0;
    uint64_t produced_ = 0;
};
