#pragma once
// Patches that earlier publishes made, found again by the digests of their base
// and result. Making a patch at a high level takes long, and a publish of the
// same content again (a staged rollout widened to everyone, another channel, a
// publish that stopped half-way) would otherwise make the same patches anew.
#include "manifest/File.h"
#include "patch/Patch.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

struct ReusedPatch {
    std::string bytes;
    PatchKind kind = PatchKind::ZstdFrom;
};

class PatchReuse {
public:
    explicit PatchReuse(std::string outDir) : outDir_(std::move(outDir)) {}
    // The patches a manifest names, where their objects are in the store.
    void Add(const FileSet& entries, const File& self);
    // The patch from `base` to `result` that the store holds intact, when one of
    // the manifests added names one. The caller checks that it gives the result.
    std::optional<ReusedPatch> Find(const Digest& base, const Digest& result) const;

private:
    void AddEntry(const File& f);
    std::string outDir_;
    std::map<std::pair<Digest, Digest>, PatchRef> known_;
};

// Whether `patch` turns the base into the content whose MD5 is `result`.
bool PatchGives(const std::string& patch, const unsigned char* base, size_t baseSize, const Digest& baseMd5,
                const Digest& result);
