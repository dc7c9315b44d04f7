/*
 * Makes and applies patches that turn a base file into its newer version. MakePatch sends a
 * fixed-size header and then one zstd frame to a sink. PatchApply goes the other way: Write
 * gathers the header across calls, ReadHeader checks it against the base and sets up the decoder,
 * and later bytes go to SuffixDiffApply or to WriteZstd. Finish has to follow the last Write,
 * because only there does a patch that stops early show. Errors are thrown as PatchError, possibly
 * after the sink has received part of the result.
 */
#include "patch/Patch.h"

#include "MappedFile.h"
#include "patch/SuffixDiff.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#define ZSTD_STATIC_LINKING_ONLY // ZSTD_d_stableOutBuffer
#include <zstd.h>

namespace {

// zstd skips frames with these magic numbers (0x184D2A50 to 0x184D2A5F), so the
// header travels in the patch without hiding the zstd frame from zstd's tools.
constexpr uint32_t SkippableMagic = 0x184D2A5E;
// "DELTA" and the kind in three decimal digits: "DELTA001" is the kind launchers
// knew first, and they refuse any other.
constexpr char HeaderTag[5] = {'D', 'E', 'L', 'T', 'A'};
constexpr size_t TagBytes = 8;
// Tag, base size, base MD5 and result size: 8 + 8 + 16 + 8 = 40 bytes. With the magic number and
// the length in front the header is 48 bytes. ReadHeader uses the offsets that follow from this
// (16, 24 and 40), so a change here must be made there too.
constexpr size_t HeaderPayload = TagBytes + 8 + 16 + 8;
constexpr size_t HeaderBytes = 8 + HeaderPayload;
// The exponent of MaxPatchWindow (2^31); the two must change together, or PatchPossible would
// accept sizes the window cannot span.
constexpr int MaxWindowLog = 31;

// Lowest byte first whatever the machine's own byte order, so patches can move between systems.
// GetLe is its inverse.
void PutLe(std::string& out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Starts at the highest byte and shifts it up as the lower ones follow. The caller makes sure that
// at + bytes lies within the string.
uint64_t GetLe(const std::string& in, size_t at, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
    return v;
}

} // namespace

std::string PatchHeaderBytes(const PatchHeader& h)
{
    std::string out;
    PutLe(out, SkippableMagic, 4);
    PutLe(out, HeaderPayload, 4);
    out.append(HeaderTag, sizeof HeaderTag);
    const int kind = static_cast<int>(h.kind);
    // Gives three digits, leading zeros included: kind 2 yields 0, 0 and 2, so the tag reads
    // "DELTA002".
    for (int div : {100, 10, 1}) out.push_back(static_cast<char>('0' + kind / div % 10));
    PutLe(out, h.baseSize, 8);
    out.append(reinterpret_cast<const char*>(h.baseMd5.data()), h.baseMd5.size());
    PutLe(out, h.resultSize, 8);
    return out;
}

namespace {

// The smallest window that reaches from the end of the result back to the start
// of the base.
int WindowLogFor(uint64_t baseSize, uint64_t resultSize)
{
    // The sum cannot wrap, since MakePatch has already asked PatchPossible. A base of 3000 and a
    // result of 2000 bytes span 5000, so the exponent stops at 13 (8192), 4096 being too small.
    const uint64_t span = baseSize + resultSize;
    int log = 10; // zstd's smallest window
    while (log < MaxWindowLog && (uint64_t{1} << log) < span) ++log;
    return log;
}

// zstd returns error codes in the same size_t as ordinary results. Values that are not errors
// pass, so a caller can go on to use the number it had checked.
void Check(size_t rc, const char* what)
{
    if (ZSTD_isError(rc)) throw PatchError(std::string(what) + " (" + ZSTD_getErrorName(rc) + ")");
}

} // namespace

std::string PatchFolder(const std::string& path)
{
    return path + ".bz2.patches";
}

std::string PatchObjectPath(const std::string& path, const Digest& base, const Digest& result)
{
    static const char hex[] = "0123456789abcdef";
    std::string name;
    for (const Digest* d : {&base, &result}) {
        // The name is empty only before the first digest, so the dash lands once, between base and
        // result.
        if (!name.empty()) name += '-';
        for (uint8_t b : *d) {
            name += hex[b >> 4];
            name += hex[b & 15];
        }
    }
    return PatchFolder(path) + "/" + name + ".patch";
}

const PatchRef* OfferedPatch(const File& entry, const Digest& localMd5, bool needSha256)
{
    // The local file already has the wanted content, so there is nothing to patch.
    if (localMd5 == entry.hash)
        return nullptr;
    // The first patch that meets all conditions is taken, so the order in the entry decides when
    // several start from the same base.
    for (const PatchRef& p : entry.patches)
        if (p.base == localMd5 && PatchKindKnown(p.kind) && p.size > 0 && p.size < entry.size && (p.hasSha256 || !needSha256))
            return &p;
    return nullptr;
}

bool PatchKindKnown(int kind)
{
    return kind == static_cast<int>(PatchKind::ZstdFrom) || kind == static_cast<int>(PatchKind::SuffixDiff);
}

bool PatchPossible(uint64_t baseSize, uint64_t resultSize)
{
    // The second test catches a sum that wraps around: with a base size of 2^64 - 1 and a result
    // size of 2 the sum is 1, which would pass the first test alone. ReadHeader relies on this,
    // because the result size it checks comes from the patch. A sum of exactly 2^31 is still
    // allowed.
    return baseSize + resultSize <= MaxPatchWindow && baseSize + resultSize >= baseSize;
}

bool MakePatch(const unsigned char* base, size_t baseSize, const Digest& baseMd5, const unsigned char* result,
               size_t resultSize, const PatchSink& sink, int level)
{
    if (!PatchPossible(baseSize, resultSize))
        throw PatchError("the file and its earlier version are too large together for a patch");
    const std::string header = PatchHeaderBytes({PatchKind::ZstdFrom, baseSize, baseMd5, resultSize});
    // The header goes out uncompressed before the compressor exists, so the sink has received
    // bytes even when a later step fails.
    if (!sink(reinterpret_cast<const unsigned char*>(header.data()), header.size())) return false;

    // The owner frees the context on every way out, including the throws in Check and the returns
    // when the sink stops.
    std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> cctx(ZSTD_createCCtx(), &ZSTD_freeCCtx);
    if (!cctx) throw PatchError("the compressor cannot start (out of memory?)");
    ZSTD_CCtx* c = cctx.get();
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level), "bad compression level");
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, WindowLogFor(baseSize, resultSize)), "bad window");
    // Matches that lie far back in the base are what a patch is made of.
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1), "no long-distance matching");
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1), "no checksum");
    // The compressor fails if the input turns out to have another size than pledged here.
    Check(ZSTD_CCtx_setPledgedSrcSize(c, resultSize), "bad size");
    // The prefix is referenced, not copied, and holds for the next frame only. The base must
    // therefore stay readable until the loop below is done. An empty base is passed as null.
    Check(ZSTD_CCtx_refPrefix(c, baseSize ? base : nullptr, baseSize), "the base cannot be used");

    std::vector<unsigned char> out(ZSTD_CStreamOutSize());
    ZSTD_inBuffer in{result, resultSize, 0};
    for (;;) {
        ZSTD_outBuffer o{out.data(), out.size(), 0};
        // The whole input is offered at once with the end directive, so further rounds mainly
        // drain output. The return value is what remains to be flushed; 0 means the frame is
        // complete. The piece in the buffer goes to the sink before that test, or the last one
        // would be lost.
        const size_t left = ZSTD_compressStream2(c, &o, &in, ZSTD_e_end);
        Check(left, "the patch cannot be made");
        if (o.pos && !sink(out.data(), o.pos)) return false;
        if (left == 0) return true;
    }
}

PatchApply::PatchApply(const unsigned char* base, size_t baseSize, const Digest& baseMd5, PatchOutput output)
    : base_(base), baseSize_(baseSize), baseMd5_(baseMd5), output_(std::move(output))
{
    // Created before the patch's kind is known, so it exists for a suffix diff too, which then
    // leaves it unused.
    ZSTD_DCtx* d = ZSTD_createDCtx();
    if (!d) throw PatchError("the decompressor cannot start (out of memory?)");
    dctx_ = d;
    // A patch may ask for no larger window than a patch can have: the decoder's
    // memory stays within what the window allows.
    Check(ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, MaxWindowLog), "bad window");
}

// Defined here rather than in the header because suffix_ owns a type that Patch.h only declares,
// and destroying it needs the full definition.
PatchApply::~PatchApply()
{
    ZSTD_freeDCtx(static_cast<ZSTD_DCtx*>(dctx_));
}

// Runs once, when all 48 bytes are gathered. Everything is checked before output_ is called, so no
// room is requested for a patch that is refused.
void PatchApply::ReadHeader()
{
    if (GetLe(header_, 0, 4) != SkippableMagic || GetLe(header_, 4, 4) != HeaderPayload ||
        std::memcmp(header_.data() + 8, HeaderTag, sizeof HeaderTag) != 0)
        throw PatchError("not a patch");
    int kind = 0;
    for (size_t i = sizeof HeaderTag; i < TagBytes; ++i) {
        const char c = header_[8 + i];
        if (c < '0' || c > '9') throw PatchError("not a patch");
        kind = kind * 10 + (c - '0');
    }
    if (!PatchKindKnown(kind)) throw PatchError("a patch of a kind this launcher does not know (" + std::to_string(kind) + ")");
    // The cast must come after PatchKindKnown: PatchKind is one byte wide, so a kind of 257 would
    // otherwise turn into 1.
    info_.kind = static_cast<PatchKind>(kind);
    info_.baseSize = GetLe(header_, 16, 8);
    std::memcpy(info_.baseMd5.data(), header_.data() + 24, 16);
    info_.resultSize = GetLe(header_, 40, 8);
    // Compares with what the constructor was told; the base is not hashed here, so the caller's
    // MD5 must belong to the bytes at base_.
    if (info_.baseSize != baseSize_ || info_.baseMd5 != baseMd5_)
        throw PatchError("the patch starts from another version of the file");
    if (!PatchPossible(info_.baseSize, info_.resultSize)) throw PatchError("the patch is damaged (sizes)");
    // For an empty result, or when output_ returns null, room_ stays null and the result is handed
    // out in pieces.
    if (output_ && info_.resultSize > 0)
        room_ = output_(info_.resultSize);
    headerDone_ = true;
    if (info_.kind == PatchKind::SuffixDiff) {
        suffix_ = std::make_unique<SuffixDiffApply>(base_, baseSize_, info_.resultSize, room_);
        return;
    }
    auto* d = static_cast<ZSTD_DCtx*>(dctx_);
    // Must be the same base that MakePatch used as prefix, and must be set before the first
    // decompression, because the frame's matches point back into it.
    Check(ZSTD_DCtx_refPrefix(d, baseSize_ ? base_ : nullptr, baseSize_), "the base cannot be used");
    if (room_)
        // The decoder then finds the result's history in the room instead of a copy.
        Check(ZSTD_DCtx_setParameter(d, ZSTD_d_stableOutBuffer, 1), "no output in place");
    else
        out_.resize(ZSTD_DStreamOutSize());
}

void PatchApply::Write(const unsigned char* data, size_t n, const PatchSink& sink)
{
    if (!headerDone_) {
        // The header may arrive split. If 10 bytes came first and 100 follow, 38 complete the
        // header and the other 62 go on to the body.
        const size_t take = std::min(n, HeaderBytes - header_.size());
        header_.append(reinterpret_cast<const char*>(data), take);
        data += take;
        n -= take;
        if (header_.size() < HeaderBytes) return;
        ReadHeader();
    }
    if (n == 0) return;
    if (suffix_) {
        suffix_->Write(data, n, sink);
        // Copied over so that ResultBytes gives the progress for either kind.
        produced_ = suffix_->Produced();
        return;
    }
    WriteZstd(data, n, sink);
}

void PatchApply::WriteZstd(const unsigned char* data, size_t n, const PatchSink& sink)
{
    // Catches bytes that arrive in a later call than the end of the frame; the test further down
    // catches those in the same call.
    if (frameDone_) throw PatchError("the patch has bytes after its end");
    auto* d = static_cast<ZSTD_DCtx*>(dctx_);
    ZSTD_inBuffer in{data, n, 0};
    for (;;) {
        // In place, the room is handed over whole each time, the result so far in front.
        ZSTD_outBuffer o = room_ ? ZSTD_outBuffer{room_, static_cast<size_t>(info_.resultSize), produced_}
                                 : ZSTD_outBuffer{out_.data(), out_.size(), 0};
        // In place, the position starts at the bytes already produced, so only what lies beyond it
        // is new. With 400 bytes done and the position moving to 700, the sink gets 300 bytes
        // starting at room_ + 400. In pieces it starts at 0.
        const size_t before = o.pos;
        const size_t rc = ZSTD_decompressStream(d, &o, &in);
        Check(rc, "the patch is damaged");
        if (o.pos > before) {
            const size_t fresh = o.pos - before;
            produced_ += fresh;
            // Tested before the sink is called, so it never receives a piece that goes past the
            // size in the header.
            if (produced_ > info_.resultSize) throw PatchError("the patch is damaged (too much output)");
            if (!sink(static_cast<const unsigned char*>(o.dst) + before, fresh))
                throw PatchError("the result could not be written");
        }
        // Zero means the frame is fully decoded and flushed, with its checksum verified if it
        // carries one.
        if (rc == 0) {
            frameDone_ = true;
            if (in.pos < in.size) throw PatchError("the patch has bytes after its end");
            return;
        }
        // Pieces: all input taken and the decoder not held up by a full buffer. In
        // place the room never fills before the result is complete.
        if (in.pos == in.size && (room_ || o.pos < o.size)) return;
    }
}

void PatchApply::Finish()
{
    // Also the outcome for an empty patch, for which Write gathered nothing.
    if (!headerDone_) throw PatchError("the patch is cut short");
    if (suffix_) {
        suffix_->Finish();
        return;
    }
    if (!frameDone_) throw PatchError("the patch is cut short");
    // A frame can end properly and still hold less than the header promised; too much was already
    // refused in WriteZstd.
    if (produced_ != info_.resultSize) throw PatchError("the patch is damaged (result size)");
}

void ApplyPatchFile(const std::string& patchPath, const std::string& basePath, const Digest& baseMd5,
                    const PatchSink& sink)
{
    // Declared before the PatchApply, so the mapping is released after it, as the decoder needs
    // the base until the end.
    MappedFile base;
    std::string why;
    if (!base.Open(basePath, why)) throw PatchError("cannot map \"" + basePath + "\": " + why);
    std::ifstream in(patchPath, std::ios::binary);
    if (!in) throw PatchError("cannot open \"" + patchPath + "\"");
    PatchApply apply(base.Data(), base.Size(), baseMd5);
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last read usually comes up short and puts the stream in a failed state, yet its
        // bytes count: gcount tells how many there are, and the loop ends only afterwards.
        const auto got = static_cast<size_t>(in.gcount());
        if (got) apply.Write(reinterpret_cast<const unsigned char*>(buf.data()), got, sink);
    }
    // Asked before Finish, so that a read error is reported as such and not as a patch cut short.
    if (in.bad()) throw PatchError("cannot read \"" + patchPath + "\"");
    apply.Finish();
}
