#include "patch/SuffixDiffMake.h"

#include "patch/SuffixDiff.h"

#include <algorithm>
#include <bzlib.h>
#include <cstring>
#include <divsufsort.h>
#define ZSTD_STATIC_LINKING_ONLY // ZSTD_getCParams
#include <zstd.h>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Step {
    uint64_t add = 0;
    uint64_t copy = 0;
    int64_t seek = 0;
};

// The longest run of the base that the result's bytes at `at` start with.
class Matcher {
public:
    Matcher(const unsigned char* base, size_t baseSize) : base_(base), n_(baseSize), sa_(baseSize)
    {
        if (n_ && divsufsort(base_, sa_.data(), static_cast<saidx_t>(n_)) != 0)
            throw PatchError("the suffix array cannot be built");
    }

    // Length of the match; its place in the base in `pos`.
    size_t Longest(const unsigned char* p, size_t n, int64_t& pos) const
    {
        pos = 0;
        if (n_ == 0 || n == 0) return 0;
        // The suffixes that sort around `p` share the longest prefix with it.
        size_t lo = 0, hi = n_;
        while (hi - lo > 1) {
            const size_t mid = lo + (hi - lo) / 2;
            const size_t at = static_cast<size_t>(sa_[mid]);
            const size_t len = std::min(n_ - at, n);
            const int c = std::memcmp(base_ + at, p, len);
            if (c < 0 || (c == 0 && len < n)) lo = mid;
            else hi = mid;
        }
        size_t best = 0;
        for (size_t i : {lo, std::min(hi, n_ - 1)}) {
            const size_t at = static_cast<size_t>(sa_[i]);
            const size_t len = Common(base_ + at, p, std::min(n_ - at, n));
            if (len > best) {
                best = len;
                pos = static_cast<int64_t>(at);
            }
        }
        return best;
    }

private:
    static size_t Common(const unsigned char* a, const unsigned char* b, size_t n)
    {
        size_t i = 0;
        while (i < n && a[i] == b[i]) ++i;
        return i;
    }

    const unsigned char* base_;
    size_t n_;
    std::vector<saidx_t> sa_;
};

struct Streams {
    std::vector<Step> steps;
    std::vector<unsigned char> diff;
    std::vector<unsigned char> extra;
};

// Finds the steps. An alignment (result position minus base position) is kept
// while the longest exact match found at each place is not much longer than the
// bytes that agree under the alignment anyway; a longer one starts a new
// alignment, and the stretch between the two is cut where the old alignment's
// agreement ends and the new one's begins, the rest becoming extra bytes.
Streams FindSteps(const unsigned char* base, size_t baseSize, const unsigned char* result, size_t resultSize)
{
    const Matcher matcher(base, baseSize);
    const auto oldSize = static_cast<int64_t>(baseSize);
    const auto newSize = static_cast<int64_t>(resultSize);
    auto agrees = [&](int64_t at, int64_t offset) {
        const int64_t b = at + offset;
        return b >= 0 && b < oldSize && base[b] == result[at];
    };
    Streams out;
    out.diff.reserve(resultSize);
    int64_t scan = 0, len = 0, pos = 0, lastScan = 0, lastPos = 0, lastOffset = 0;
    while (scan < newSize) {
        int64_t agreeing = 0;
        int64_t counted = scan += len;
        for (; scan < newSize; ++scan) {
            len = static_cast<int64_t>(matcher.Longest(result + scan, static_cast<size_t>(newSize - scan), pos));
            for (; counted < scan + len; ++counted)
                if (agrees(counted, lastOffset)) ++agreeing;
            if ((len == agreeing && len != 0) || len > agreeing + 8) break;
            if (agrees(scan, lastOffset)) --agreeing;
        }
        if (len == agreeing && scan != newSize) continue;

        // How far forward from lastScan the old alignment pays: more agreeing bytes than not.
        int64_t forward = 0;
        for (int64_t i = 0, s = 0, best = 0; lastScan + i < scan && lastPos + i < oldSize; ++i) {
            if (base[lastPos + i] == result[lastScan + i]) ++s;
            if (s * 2 - (i + 1) > best * 2 - forward) {
                best = s;
                forward = i + 1;
            }
        }
        // And how far back from scan the new one does.
        int64_t backward = 0;
        if (scan < newSize)
            for (int64_t i = 1, s = 0, best = 0; scan >= lastScan + i && pos >= i; ++i) {
                if (base[pos - i] == result[scan - i]) ++s;
                if (s * 2 - i > best * 2 - backward) {
                    best = s;
                    backward = i;
                }
            }
        // Where the two overlap, the cut goes where the old alignment stops winning.
        if (lastScan + forward > scan - backward) {
            const int64_t overlap = lastScan + forward - (scan - backward);
            int64_t s = 0, best = 0, cut = 0;
            for (int64_t i = 0; i < overlap; ++i) {
                if (result[lastScan + forward - overlap + i] == base[lastPos + forward - overlap + i]) ++s;
                if (result[scan - backward + i] == base[pos - backward + i]) --s;
                if (s > best) {
                    best = s;
                    cut = i + 1;
                }
            }
            forward += cut - overlap;
            backward -= cut;
        }
        for (int64_t i = 0; i < forward; ++i)
            out.diff.push_back(static_cast<unsigned char>(result[lastScan + i] - base[lastPos + i]));
        out.extra.insert(out.extra.end(), result + lastScan + forward, result + scan - backward);
        out.steps.push_back({static_cast<uint64_t>(forward), static_cast<uint64_t>(scan - backward - lastScan - forward),
                             (pos - backward) - (lastPos + forward)});
        lastScan = scan - backward;
        lastPos = pos - backward;
        lastOffset = pos - scan;
    }
    return out;
}

// Cuts steps so that none covers more than a segment of the result, and groups
// them into segments: the applier then never waits long for one stream while
// another piles up.
std::vector<std::vector<Step>> Segments(const std::vector<Step>& steps)
{
    std::vector<std::vector<Step>> segments(1);
    uint64_t filled = 0;
    auto put = [&](const Step& s) {
        if (filled >= SuffixDiffSegment) {
            segments.emplace_back();
            filled = 0;
        }
        segments.back().push_back(s);
        filled += s.add + s.copy;
    };
    for (Step s : steps) {
        while (s.add > SuffixDiffSegment) {
            put({SuffixDiffSegment, 0, 0});
            s.add -= SuffixDiffSegment;
        }
        while (s.copy > SuffixDiffSegment) {
            // What the base position moves by comes with the last piece.
            put({s.add, SuffixDiffSegment, 0});
            s.add = 0;
            s.copy -= SuffixDiffSegment;
        }
        put(s);
    }
    return segments;
}

void PutNumber(std::string& out, uint64_t v)
{
    while (v >= 0x80) {
        out.push_back(static_cast<char>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

void Check(size_t rc, const char* what)
{
    if (ZSTD_isError(rc)) throw PatchError(std::string(what) + " (" + ZSTD_getErrorName(rc) + ")");
}

// One stream compressed as one frame, flushed at the end of each segment: the
// compressed bytes of each segment's part.
std::vector<std::string> Compress(const std::vector<std::string_view>& parts, int level)
{
    uint64_t total = 0;
    for (std::string_view p : parts) total += p.size();
    std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> cctx(ZSTD_createCCtx(), &ZSTD_freeCCtx);
    if (!cctx) throw PatchError("the compressor cannot start (out of memory?)");
    ZSTD_CCtx* c = cctx.get();
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level), "bad compression level");
    Check(ZSTD_CCtx_setPledgedSrcSize(c, total), "bad size");
    // The level's window may be larger than the applier allows; its decoders stay bounded.
    ZSTD_compressionParameters params = ZSTD_getCParams(level, total, 0);
    if (params.windowLog > SuffixDiffWindowLog)
        Check(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, SuffixDiffWindowLog), "bad window");
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1), "no checksum");
    std::vector<std::string> out;
    std::vector<char> buf(ZSTD_CStreamOutSize());
    for (size_t k = 0; k < parts.size(); ++k) {
        std::string piece;
        ZSTD_inBuffer in{parts[k].data(), parts[k].size(), 0};
        const ZSTD_EndDirective mode = k + 1 == parts.size() ? ZSTD_e_end : ZSTD_e_flush;
        for (;;) {
            ZSTD_outBuffer o{buf.data(), buf.size(), 0};
            const size_t left = ZSTD_compressStream2(c, &o, &in, mode);
            Check(left, "the patch cannot be made");
            piece.append(buf.data(), o.pos);
            if (left == 0 && in.pos == in.size) break;
        }
        out.push_back(std::move(piece));
    }
    return out;
}

// The same parts as independent bzip2 streams, none for an empty part. bzip2's
// blocks share nothing anyway, and each segment then decodes on its own.
std::vector<std::string> CompressBzip2(const std::vector<std::string_view>& parts)
{
    std::vector<std::string> out;
    for (std::string_view part : parts) {
        std::string piece;
        if (!part.empty()) {
            // bzip2's own bound for its output: 1% and 600 bytes over the input.
            unsigned size = static_cast<unsigned>(part.size() + part.size() / 100 + 600);
            piece.resize(size);
            if (BZ2_bzBuffToBuffCompress(piece.data(), &size, const_cast<char*>(part.data()),
                                         static_cast<unsigned>(part.size()), 9, 0, 0) != BZ_OK)
                throw PatchError("the patch cannot be made (bzip2)");
            piece.resize(size);
        }
        out.push_back(std::move(piece));
    }
    return out;
}

// A stream in whichever codec packs it smaller.
std::vector<std::string> CompressSmaller(const std::vector<std::string_view>& parts, int level, StreamCodec& codec)
{
    auto total = [](const std::vector<std::string>& v) {
        size_t n = 0;
        for (const std::string& p : v) n += p.size();
        return n;
    };
    std::vector<std::string> zstd = Compress(parts, level);
    std::vector<std::string> bzip2 = CompressBzip2(parts);
    codec = total(bzip2) < total(zstd) ? StreamCodec::Bzip2 : StreamCodec::Zstd;
    return codec == StreamCodec::Bzip2 ? std::move(bzip2) : std::move(zstd);
}

} // namespace

uint64_t SuffixDiffMemory(uint64_t baseSize, uint64_t resultSize)
{
    // The compressor at a high level takes up to about 100 MiB of tables.
    return baseSize * sizeof(saidx_t) + resultSize + resultSize / 8 + (uint64_t{100} << 20);
}

bool SuffixDiffPossible(uint64_t baseSize, uint64_t resultSize)
{
    return baseSize <= MaxSuffixDiffBase && resultSize <= MaxPatchWindow;
}

bool MakeSuffixDiff(const unsigned char* base, size_t baseSize, const Digest& baseMd5, const unsigned char* result,
                    size_t resultSize, const PatchSink& sink, int level)
{
    if (!SuffixDiffPossible(baseSize, resultSize))
        throw PatchError("the file's earlier version is too large for a suffix diff");
    std::vector<std::string> control, diff, extra;
    StreamCodec codecs[3]{};
    {
        const Streams streams = FindSteps(base, baseSize, result, resultSize);
        const std::vector<std::vector<Step>> segments = Segments(streams.steps);
        std::vector<std::string> controlParts;
        std::vector<std::string_view> controlViews, diffViews, extraViews;
        size_t diffAt = 0, extraAt = 0;
        for (const std::vector<Step>& segment : segments) {
            std::string c;
            uint64_t adds = 0, copies = 0;
            for (const Step& s : segment) {
                PutNumber(c, s.add);
                PutNumber(c, s.copy);
                PutNumber(c, s.seek < 0 ? (static_cast<uint64_t>(-(s.seek + 1)) << 1) | 1 : static_cast<uint64_t>(s.seek) << 1);
                adds += s.add;
                copies += s.copy;
            }
            controlParts.push_back(std::move(c));
            diffViews.emplace_back(reinterpret_cast<const char*>(streams.diff.data()) + diffAt, adds);
            extraViews.emplace_back(reinterpret_cast<const char*>(streams.extra.data()) + extraAt, copies);
            diffAt += adds;
            extraAt += copies;
        }
        for (const std::string& c : controlParts) controlViews.emplace_back(c);
        control = CompressSmaller(controlViews, level, codecs[0]);
        diff = CompressSmaller(diffViews, level, codecs[1]);
        extra = CompressSmaller(extraViews, level, codecs[2]);
    }
    std::string header = PatchHeaderBytes({PatchKind::SuffixDiff, baseSize, baseMd5, resultSize});
    for (StreamCodec c : codecs) header.push_back(static_cast<char>(c));
    if (!sink(reinterpret_cast<const unsigned char*>(header.data()), header.size())) return false;
    auto record = [&](SuffixStream stream, const std::string& bytes) {
        // A segment's part is far below 4 GiB, but cut anyway, for any level's output.
        size_t at = 0;
        do {
            const size_t n = std::min<size_t>(bytes.size() - at, 0xFFFFFFFFu);
            const unsigned char head[5] = {static_cast<unsigned char>(stream), static_cast<unsigned char>(n),
                                           static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n >> 16),
                                           static_cast<unsigned char>(n >> 24)};
            if (n == 0 && stream != SuffixStream::End) return true;
            if (!sink(head, sizeof head)) return false;
            if (n && !sink(reinterpret_cast<const unsigned char*>(bytes.data()) + at, n)) return false;
            at += n;
        } while (at < bytes.size());
        return true;
    };
    for (size_t k = 0; k < control.size(); ++k)
        if (!record(SuffixStream::Control, control[k]) || !record(SuffixStream::Diff, diff[k]) ||
            !record(SuffixStream::Extra, extra[k]))
            return false;
    return record(SuffixStream::End, {});
}
