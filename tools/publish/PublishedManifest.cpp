/*
 * Reads back the manifests an output folder already serves, derives from them what the next one
 * needs, and replaces or removes a manifest together with its signature file. A caller such as
 * Rollback first loads the old manifests, then passes them to the signing check, the serial and
 * the signature lookup, and writes last. The raw bytes travel beside the parsed entries because
 * signatures and store digests cover the exact text. The functions share no state except the
 * folder, so the old manifest and its signature must be read before the write that replaces both.
 */
#include "PublishedManifest.h"

#include "AtomicFile.h"
#include "Channel.h"
#include "Publish.h"
#include "Text.h"
#include "trust/Sha256.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

OldManifest ReadOldManifest(const std::string& path)
{
    OldManifest old;
    struct stat st;
    // Only ENOENT counts as a first publish. Since lstat does not follow links, a dangling
    // symbolic link goes on to the open below and is refused instead of being taken for an empty
    // folder.
    if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) return old;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PublishError({"\"" + path + "\" exists but cannot be read"});
    std::ostringstream text;
    text << in.rdbuf();
    old.bytes = text.str();
    old.present = true;
    std::string why;
    try {
        const ManifestResult r = ReadManifest(old.bytes, old.entries, old.self, &old.seal, &old.store, nullptr, &old.packs);
        if (!r.ok) why = Utf16ToUtf8(r.text);
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (!why.empty())
        throw PublishError({"\"" + path + "\" is not a manifest that can be updated (" + why +
                            "); move it away to publish the folder from scratch"});
    return old;
}

std::optional<SignatureBytes> OldSignature(const std::string& sigPath, const OldManifest& old, const PublicKey& key)
{
    if (!old.present) return std::nullopt;
    std::ifstream in(sigPath, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    const auto signatures = ParseSignatureFile(text.str());
    if (!signatures) return std::nullopt;
    // The file may hold two signatures, the newest first, so each is tried against the old bytes;
    // one made for another text or by another key does not verify.
    for (const SignatureBytes& s : *signatures)
        if (Verify(old.bytes, s, key)) return s;
    return std::nullopt;
}

uint64_t NextSerial(const OldManifest& old, int64_t nowSeconds, const OldManifest* also)
{
    uint64_t previous = 0;
    // `also` may be null, and a manifest without a serial leaves `previous` as it is.
    for (const OldManifest* m : {&old, also})
        if (m && m->seal.serial)
            previous = std::max<uint64_t>(previous, std::strtoull(m->seal.serial->c_str(), nullptr, 10));
    // The larger of the two wins: with an old serial of 500 and a clock of 400 the result is 501,
    // with a clock of 900 it is 900. A clock at or below zero counts as 1.
    return std::max<uint64_t>(previous + 1, static_cast<uint64_t>(std::max<int64_t>(nowSeconds, 1)));
}

double MaxTimestamp(const FileSet& entries)
{
    double maxValue = 0;
    for (const auto& e : entries) {
        // The stamp is stored as the bits of a double, so infinities and NaN are possible and are
        // skipped; one of them would spoil the stamp Rollback derives by adding 1.
        const double v = e.TimestampValue();
        if (e.timestamp != 0 && std::isfinite(v) && v > maxValue) maxValue = v;
    }
    return maxValue;
}

std::set<Sha256Digest> NamedObjects(const FileSet& entries, const File& self, const PackList& packs)
{
    std::set<Sha256Digest> objects;
    auto add = [&](const File& f) {
        if (f.object) objects.insert(*f.object);
        for (const PatchRef& p : f.patches)
            if (p.object) objects.insert(*p.object);
    };
    for (const File& f : entries) add(f);
    // An empty path means that the manifest has no self entry.
    if (!self.path.empty()) add(self);
    for (const PackRef& p : packs) objects.insert(p.object);
    return objects;
}

std::string WithRootAttributes(const std::string& text, const std::string& attributes)
{
    const auto root = text.find("<files");
    // The attributes go just before the root tag's closing bracket: <files a="1"> with ' b="2"'
    // becomes <files a="1" b="2">.
    const auto end = root == std::string::npos ? root : text.find('>', root);
    if (end == std::string::npos) throw std::logic_error("a manifest without its root element");
    return text.substr(0, end) + attributes + text.substr(end);
}

void WriteManifestWithSignature(const std::string& folder, const std::string& name, const std::string& text,
                                const std::optional<KeyPair>& key, const std::optional<SignatureBytes>& previous)
{
    if (key) {
        std::vector<SignatureBytes> signatures{Sign(text, key->secretKey)};
        // Until the second rename the old manifest is still served, and this signature is the one
        // that matches it.
        if (previous) signatures.push_back(*previous);
        WriteFileAtomically(folder + "/" + name + ".sig", SignatureFileText(signatures));
    }
    WriteFileAtomically(folder + "/" + name, text);
    // Removed only after the unsigned text is in place, so the signed manifest never stands
    // without its signature.
    if (!key) unlink((folder + "/" + name + ".sig").c_str());
}

void RefuseUnsignedOverSigned(const std::string& folder, const OldManifest& served, const OldManifest& rollout,
                              bool signing, bool dropSigning)
{
    if (signing || dropSigning) return;
    struct stat st;
    // Either trace is enough: a signature file, or a serial in a manifest whose signature file is
    // gone.
    const bool hasSignature = lstat((folder + "/" + SignatureFileName).c_str(), &st) == 0 ||
                              lstat((folder + "/" + RolloutSignatureName).c_str(), &st) == 0;
    if (!hasSignature && !served.seal.serial && !rollout.seal.serial) return;
    throw PublishError({"\"" + folder + "/files.xml\" is signed: without --sign, launchers that check signatures "
                        "would refuse every update from now on",
                        "sign with --sign KEYFILE, or give --unsigned to stop signing on purpose",
                        "nothing was changed"},
                       2);
}

void RemoveManifest(const std::string& folder, const std::string& name)
{
    unlink((folder + "/" + name).c_str());
    unlink((folder + "/" + name + ".sig").c_str());
}

namespace {

void AddServed(const std::string& path, std::set<Sha256Digest>& objects)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    // Added before parsing, so the stored copy of the text stays listed even when its entries
    // cannot be read.
    objects.insert(Sha256Of(bytes));
    FileSet entries;
    File self;
    PackList packs;
    try {
        if (!ReadManifest(bytes, entries, self, nullptr, nullptr, nullptr, &packs).ok) return;
    } catch (const std::exception&) {
        return;
    }
    // Collected only after a complete parse, so a manifest that fails halfway adds none of its
    // entries' objects.
    const std::set<Sha256Digest> named = NamedObjects(entries, self, packs);
    objects.insert(named.begin(), named.end());
}

} // namespace

std::set<Sha256Digest> ServedObjects(const std::string& outDir)
{
    std::vector<std::string> folders{outDir};
    const std::string channels = outDir + "/channels";
    // Without a channels folder opendir gives null, the loop is skipped and only the default
    // channel counts.
    if (std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(channels.c_str()), &closedir); dir)
        while (const dirent* e = readdir(dir.get()))
            if (WhyChannelNameInvalid(e->d_name).empty()) folders.push_back(channels + "/" + e->d_name);
    std::set<Sha256Digest> objects;
    for (const std::string& folder : folders) {
        AddServed(folder + "/files.xml", objects);
        AddServed(folder + "/" + RolloutManifestName, objects);
    }
    return objects;
}
