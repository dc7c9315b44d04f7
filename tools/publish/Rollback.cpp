#include "Release.h"

#include "AtomicFile.h"
#include "Channel.h"
#include "DiskPaths.h"
#include "manifest/ManifestWriter.h"
#include "Names.h"
#include "OutputLock.h"
#include "patch/Patch.h"
#include "Publish.h"
#include "PublishedManifest.h"
#include "Store.h"
#include "StoreHistory.h"
#include "Text.h"
#include "trust/Sha256.h"
#include "trust/UtcTime.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void CannotRollBack(std::string problem)
{
    throw PublishError({std::move(problem), "nothing was changed"}, 2);
}

const File* FindSamePath(const FileSet& set, const File& entry)
{
    const auto it = set.find(entry);
    return it != set.end() && it->path == entry.path ? &*it : nullptr;
}

// The version to go back to.
struct Restored {
    FileSet entries;
    File self;
    std::string store;
    PackList packs;
};

// The newest recorded version before the current one that is neither the one
// taken back by an earlier rollback nor the current one restored, read from the
// store and checked against its name and against what the store still holds.
Restored EarlierVersion(const StoreHistory& history, const std::string& channel, const std::string& outDir)
{
    const auto& versions = history.Versions(channel);
    const StoreVersion* target = nullptr;
    for (size_t i = 1; i < versions.size() && !target; ++i)
        if (!versions[i].withdrawn && !versions[i].manifest.empty() && versions[i].objects != versions[0].objects)
            target = &versions[i];
    if (!target)
        CannotRollBack("no earlier version of " + ChannelTitle(channel) + " is recorded in " + StoreHistoryName +
                       " (only what publish wrote with its store is)");
    const auto digest = ParseSha256Hex(target->manifest);
    std::ifstream in(digest ? StoreObjectPath(outDir, *digest) : std::string(), std::ios::binary);
    std::ostringstream text;
    if (!digest || !in || !(text << in.rdbuf()) || Sha256Of(text.str()) != *digest)
        CannotRollBack("the manifest of the earlier version of " + ChannelTitle(channel) +
                       " is no longer in the store");
    Restored r;
    try {
        if (!ReadManifest(text.str(), r.entries, r.self, nullptr, &r.store, nullptr, &r.packs).ok) throw std::runtime_error("unusable");
    } catch (const std::exception&) {
        CannotRollBack("the manifest of the earlier version of " + ChannelTitle(channel) + " cannot be read");
    }
    return r;
}

// Everything that has to hold before a byte is written: each object of the
// restored version is in the store (or, without one, by its path), every path
// can be served, and a signed rollback has a SHA-256 for every entry.
void CheckRestorable(const Restored& r, const std::string& outDir, bool pathNamed, bool signing)
{
    std::vector<std::string> missing;
    bool unsigned_ = false;
    auto check = [&](const File& f) {
        const std::string rel = RelPathOf(f);
        if (!WhyPathCannotBePublished(rel).empty()) {
            missing.push_back(PrintableName(rel) + " (a path that cannot be served)");
            return;
        }
        unsigned_ = unsigned_ || !f.hasSha256;
        const bool there = f.object ? InStore(outDir, *f.object, f.size)
                                    : pathNamed && ObjectIntact(outDir + "/" + rel + ".bz2", f.size);
        if (!there) missing.push_back(rel);
        for (const PatchRef& p : f.patches)
            if (p.object && !InStore(outDir, *p.object, p.size))
                missing.push_back(PatchObjectPath(rel, p.base, f.hash));
    };
    for (const File& f : r.entries) check(f);
    if (!r.self.path.empty()) check(r.self);
    if (!missing.empty())
        CannotRollBack("the store no longer holds " + std::to_string(missing.size()) +
                       " object(s) of the version to go back to, the first \"" + missing.front() + "\"");
    if (signing && unsigned_)
        CannotRollBack("the version to go back to was published without --sign: its entries have no SHA-256");
}

// The path-named objects (and patches) of the restored version that are not
// already in place (`shown`: the version whose path-named objects are there), linked or copied from the store under temporary names.
std::vector<PlacedObject> PlaceObjects(const Restored& r, const FileSet& shown, const File& shownSelf,
                                       const std::string& outDir)
{
    std::vector<PlacedObject> placed;
    std::vector<std::string> created;
    auto place = [&](const Sha256Digest& object, const std::string& to) {
        const std::string from = StoreObjectPath(outDir, object);
        if (SameFile(from, to)) return;
        MakeFolders(to.substr(0, to.rfind('/')), created);
        placed.emplace_back(from, to);
    };
    auto restore = [&](const File& f, const File* before) {
        const std::string rel = RelPathOf(f);
        const std::string path = outDir + "/" + rel + ".bz2";
        // The same content is already in place.
        const bool same = before && before->hash == f.hash && before->size == f.size && ObjectIntact(path, f.size);
        if (f.object && !same) place(*f.object, path);
        for (const PatchRef& p : f.patches) {
            const std::string patch = outDir + "/" + PatchObjectPath(rel, p.base, f.hash);
            if (p.object && !ObjectIntact(patch, p.size)) place(*p.object, patch);
        }
    };
    for (const File& f : r.entries) restore(f, FindSamePath(shown, f));
    if (!r.self.path.empty()) restore(r.self, !shownSelf.path.empty() && shownSelf.path == r.self.path ? &shownSelf : nullptr);
    return placed;
}

void WriteRecord(const std::string& path, const StoreHistory& history)
{
    try {
        WriteFileAtomically(path, history.Text());
    } catch (const std::exception&) {
        // A record that cannot be written only makes the next publish keep more.
    }
}

} // namespace

RollbackSummary Rollback(const RollbackOptions& options)
{
    CaptureFileMode();
    const std::string channel = options.channel == DefaultChannelName ? std::string() : options.channel;
    if (const std::string why = WhyChannelNameInvalid(channel); !channel.empty() && !why.empty())
        throw PublishError({"\"" + PrintableName(channel) + "\" cannot name a channel: " + why}, 2);
    std::unique_ptr<char, decltype(&free)> real(realpath(options.outDir.c_str(), nullptr), &free);
    struct stat st;
    if (!real || stat(real.get(), &st) != 0 || !S_ISDIR(st.st_mode))
        CannotRollBack("\"" + options.outDir + "\" is not a folder that publish wrote");
    const std::string outDir = real.get();

    const OutputLock lock(outDir);
    const std::string folder = ChannelFolder(outDir, channel);
    const OldManifest served = ReadOldManifest(folder + "/files.xml");
    const OldManifest rollout = ReadOldManifest(folder + "/" + RolloutManifestName);
    if (!served.present) CannotRollBack("nothing of " + ChannelTitle(channel) + " was published in \"" + outDir + "\"");
    RefuseUnsignedOverSigned(folder, served, rollout, options.signingKey.has_value(), options.dropSigning);
    const double now = options.now > 0 ? options.now
                                        : std::chrono::duration<double>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count();
    const auto nowSeconds = static_cast<int64_t>(std::ceil(now));

    // The record brought up to the manifest in place, as a publish does.
    StoreHistory history;
    const std::string recordPath = outDir + "/" + StoreHistoryName;
    history.Load(recordPath);
    const OldManifest& current = rollout.present ? rollout : served;
    const std::string currentDigest = Sha256Hex(Sha256Of(current.bytes));
    if (!history.Current(channel) || history.Current(channel)->manifest != currentDigest)
        history.MakeCurrent(channel, currentDigest, NamedObjects(current.entries, current.self, current.packs), nowSeconds);

    RollbackSummary summary;
    Restored restored;
    if (rollout.present) {
        // files.xml already serves the version before.
        restored.entries = served.entries;
        restored.self = served.self;
        restored.store = served.store;
        restored.packs = served.packs;
        summary.endedRollout = true;
    } else {
        restored = EarlierVersion(history, channel, outDir);
    }
    // Packs only save requests: without one of them, the version is served by its objects alone.
    if (std::any_of(restored.packs.begin(), restored.packs.end(),
                    [&](const PackRef& p) { return !InStore(outDir, p.object, p.size); }))
        restored.packs.clear();
    CheckRestorable(restored, outDir, channel.empty(), options.signingKey.has_value());

    // Entries whose content the bad version changed or lacked are new again to
    // launchers that choose by time stamp.
    if (!rollout.present) {
        const double stamp = std::max(now, std::max(MaxTimestamp(served.entries), MaxTimestamp(restored.entries)) + 1);
        FileSet stamped;
        for (File f : restored.entries) {
            const File* before = FindSamePath(served.entries, f);
            if (!before || before->hash != f.hash) {
                f.timestamp = DoubleToBits(stamp);
                ++summary.restamped;
            }
            stamped.insert(std::move(f));
        }
        restored.entries = std::move(stamped);
    }
    summary.files = restored.entries.size();

    ManifestSeal seal;
    if (options.signingKey) {
        summary.serial = NextSerial(served, nowSeconds, &rollout);
        summary.expires = UtcText(nowSeconds + int64_t{options.expiresDays} * 86400);
        seal.serial = std::to_string(summary.serial);
        seal.expires = summary.expires;
    }
    const std::string text = WriteManifest(restored.entries, restored.self, seal, restored.store, restored.packs);
    const std::optional<SignatureBytes> previousSignature =
        options.signingKey ? OldSignature(folder + "/" + SignatureFileName, served, options.signingKey->publicKey)
                           : std::nullopt;

    // Objects first, then the manifest (its signature before it), then what it
    // no longer names.
    try {
        std::vector<PlacedObject> placed;
        if (channel.empty()) placed = PlaceObjects(restored, served.entries, served.self, outDir);
        StoreWriter store(outDir);
        if (!restored.store.empty()) store.AddBytes(text);
        store.Sync();
        for (PlacedObject& o : placed) o.Commit();
        summary.placed = placed.size();
        if (!placed.empty()) {
            const int fd = open(outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) {
                syncfs(fd);
                close(fd);
            }
        }
        WriteManifestWithSignature(folder, "files.xml", text, options.signingKey, previousSignature);
    } catch (const PublishError&) {
        throw;
    } catch (const std::exception& e) {
        throw PublishError({e.what(), "files.xml was not changed"});
    }
    if (rollout.present) RemoveManifest(folder, RolloutManifestName);

    history.WithdrawCurrent(channel);
    history.MakeCurrent(channel, Sha256Hex(Sha256Of(text)), NamedObjects(restored.entries, restored.self, restored.packs), nowSeconds);
    WriteRecord(recordPath, history);
    return summary;
}
