/*
 * Indexes the patches that manifests name by the digests of base and result, and reads one back
 * from the store on request. Find does not apply what it returns; PatchGives does, comparing the
 * output's MD5 with the wanted result.
 */
#include "PatchReuse.h"

#include "Compress.h"
#include "Store.h"

#include <fstream>
#include <iterator>

void PatchReuse::AddEntry(const File& f)
{
    // The first patch added for a pair stays, since emplace never replaces; one without a store
    // object could not be read back.
    for (const PatchRef& p : f.patches)
        if (p.object) known_.emplace(std::make_pair(p.base, f.hash), p);
}

void PatchReuse::Add(const FileSet& entries, const File& self)
{
    for (const File& f : entries) AddEntry(f);
    AddEntry(self);
}

std::optional<ReusedPatch> PatchReuse::Find(const Digest& base, const Digest& result) const
{
    const auto it = known_.find({base, result});
    if (it == known_.end() || !PatchKindKnown(it->second.kind)) return std::nullopt;
    const PatchRef& p = it->second;
    if (!InStore(outDir_, *p.object, p.size)) return std::nullopt;
    std::ifstream in(StoreObjectPath(outDir_, *p.object), std::ios::binary);
    ReusedPatch found{std::string(std::istreambuf_iterator<char>(in), {}), static_cast<PatchKind>(p.kind)};
    // Reading through the buffer iterator leaves the stream's state alone, so this catches a
    // failed open; the size check below catches a short read.
    if (!in.good() && !in.eof()) return std::nullopt;
    if (static_cast<int64_t>(found.bytes.size()) != p.size) return std::nullopt;
    return found;
}

bool PatchGives(const std::string& patch, const unsigned char* base, size_t baseSize, const Digest& baseMd5,
                const Digest& result)
{
    try {
        Md5State md5;
        PatchApply apply(base, baseSize, baseMd5);
        apply.Write(reinterpret_cast<const unsigned char*>(patch.data()), patch.size(),
                    [&](const unsigned char* d, size_t n) {
                        md5.Update(d, n);
                        return true;
                    });
        apply.Finish();
        return md5.Final() == result;
    } catch (const std::exception&) {
        return false;
    }
}
