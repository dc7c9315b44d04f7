#pragma once
// Patches: a file's new content written as its difference from an older version
// (the base), so that a player who has the base fetches about what changed.
//
// A patch is a zstd skippable frame holding the patch header (its kind, the
// base's size and MD5, the result's size), followed by the body of its kind
// (docs/patches.md writes the format down):
// - PatchKind::ZstdFrom: one zstd frame compressed with the base as its prefix
//   ("patch from" mode, long-distance matching) and carrying zstd's content
//   checksum. `zstd -d --patch-from=BASE --long=31` unpacks it too.
// - PatchKind::SuffixDiff: steps that add a diff to ranges of the base and copy
//   new bytes, found with a suffix array of the base (SuffixDiff.h); on
//   executables often half the size of the other kind.
// A launcher refuses a kind it does not know as it refuses a damaged patch: the
// full object serves instead.
//
// Memory: the base is used through a read-only mapping (MappedFile), never read
// into memory whole. A suffix diff needs under 40 MiB besides (SuffixDiff.h) and
// writes the result straight out. The zstd decoder needs the result's history, up to the match
// window, which covers the base and the result. Handed out in pieces, that
// history is a copy in memory of about the result's size (at most
// MaxPatchWindow); written in place into room the caller gives (PatchApply's
// output, for instance a file mapped for writing), it needs no memory of its own.
// Files whose base and result together exceed MaxPatchWindow get no patch.
#include "manifest/File.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class SuffixDiffApply;

// Bytes the match window may cover: zstd's largest window on 64-bit systems.
inline constexpr uint64_t MaxPatchWindow = uint64_t{1} << 31;

// A patch cannot be made or applied; the message says why.
class PatchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Receives output in pieces. Returning false stops the work (MakePatch returns
// false; PatchApply::Write throws PatchError).
using PatchSink = std::function<bool(const unsigned char* data, size_t n)>;

// The kinds, as the header and the manifest name them.
enum class PatchKind : uint8_t { ZstdFrom = 1, SuffixDiff = 2 };
// Whether this launcher applies patches of that kind.
bool PatchKindKnown(int kind);

struct PatchHeader {
    PatchKind kind = PatchKind::ZstdFrom;
    uint64_t baseSize = 0;
    Digest baseMd5{};
    uint64_t resultSize = 0;
};

// Where a patch lies beside the objects: under "<path>.bz2.patches/", named after
// the base and the result ("<base md5>-<result md5>.patch"). Game objects all end in
// ".bz2", so no game file's object can take that name. `path` has "/" separators.
std::string PatchObjectPath(const std::string& path, const Digest& base, const Digest& result);
// The folder of a file's patches (and publish's kept earlier versions).
std::string PatchFolder(const std::string& path);

// The patch an entry offers from the local content whose MD5 is `localMd5`, when
// it is worth fetching (smaller than the full object) and, where digests must be
// SHA-256 too (a signed run), carries its SHA-256. Null: fetch the full object.
const PatchRef* OfferedPatch(const File& entry, const Digest& localMd5, bool needSha256);

// zstd's compression level for patches (see bench/patch_bench.sh for the choice).
inline constexpr int DefaultPatchLevel = 19;

// True when a patch between files of these sizes fits the match window.
bool PatchPossible(uint64_t baseSize, uint64_t resultSize);

// Writes the patch from `base` to `result` into `sink`. Returns false when the sink
// stopped it (for example because the patch grew past what pays). Throws
// PatchError when the sizes exceed the window or the compressor fails.
bool MakePatch(const unsigned char* base, size_t baseSize, const Digest& baseMd5, const unsigned char* result,
               size_t resultSize, const PatchSink& sink, int level = DefaultPatchLevel);

// The bytes of a patch's header of this kind, which a maker of a body writes first.
std::string PatchHeaderBytes(const PatchHeader& header);

// Where a patch's result is written in place: called once the patch's header gave
// the result's size, it returns room for all of it, or null to have the result
// handed out in pieces (and its history kept in memory). The room must stay until
// the PatchApply is gone.
using PatchOutput = std::function<unsigned char*(uint64_t resultSize)>;

// Applies a patch that arrives in pieces. The base must stay mapped until the
// object is gone. Every problem (a patch for another base, damaged or cut short,
// bytes after its end) throws PatchError; what the sink received by then is not
// the result and must be thrown away. With an output, the sink's pieces lie in
// that room, where the result already is: the sink only looks at them.
class PatchApply {
public:
    PatchApply(const unsigned char* base, size_t baseSize, const Digest& baseMd5, PatchOutput output = {});
    ~PatchApply();
    PatchApply(const PatchApply&) = delete;
    PatchApply& operator=(const PatchApply&) = delete;

    void Write(const unsigned char* data, size_t n, const PatchSink& sink);
    // Ends the patch: throws PatchError when it is incomplete.
    void Finish();
    uint64_t ResultBytes() const { return produced_; }

private:
    void ReadHeader();

    void WriteZstd(const unsigned char* data, size_t n, const PatchSink& sink);

    const unsigned char* base_;
    size_t baseSize_;
    Digest baseMd5_;
    void* dctx_ = nullptr;
    std::unique_ptr<SuffixDiffApply> suffix_;
    std::string header_; // gathered until complete
    bool headerDone_ = false;
    bool frameDone_ = false;
    PatchHeader info_;
    uint64_t produced_ = 0;
    std::vector<unsigned char> out_;
    PatchOutput output_;
    unsigned char* room_ = nullptr; // the output's room, once the header asked for it
};

// Applies a whole patch held in a file to a mapped base; a convenience for tools and tests.
void ApplyPatchFile(const std::string& patchPath, const std::string& basePath, const Digest& baseMd5,
                    const PatchSink& sink);
