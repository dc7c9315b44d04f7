#include "Publish.h"

#include "AtomicFile.h"
#include "Channel.h"
#include "ChannelList.h"
#include "Compress.h"
#include "DiskPaths.h"
#include "manifest/File.h"
#include "manifest/Manifest.h"
#include "manifest/ManifestWriter.h"
#include "MappedFile.h"
#include "Names.h"
#include "OutputLock.h"
#include "Pattern.h"
#include "PatchChoice.h"
#include "PatchReuse.h"
#include "Packs.h"
#include "PublishedManifest.h"
#include "Scan.h"
#include "selfupdate/BatchScript.h"
#include "selfupdate/ShellScript.h"
#include "trust/Sha256.h"
#include "StatCache.h"
#include "Store.h"
#include "StoreHistory.h"
#include "Text.h"
#include "trust/UtcTime.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::string JoinProblems(const std::vector<std::string>& problems)
{
    std::string text;
    for (const auto& p : problems) {
        if (!text.empty()) text += "\n";
        text += p;
    }
    return text;
}

[[noreturn]] void Refuse(std::string problem)
{
    throw PublishError({std::move(problem)});
}

// The absolute form of a folder that may not exist yet: the real path of its
// nearest existing ancestor followed by the rest.
std::string ResolveMaybeMissing(const std::string& path)
{
    std::string head = path.empty() ? "." : path;
    std::string tail;
    for (;;) {
        const std::string real = RealPath(head);
        if (!real.empty()) return tail.empty() ? real : (real == "/" ? "" : real) + "/" + tail;
        const auto slash = head.find_last_of('/');
        const std::string last = slash == std::string::npos ? head : head.substr(slash + 1);
        tail = tail.empty() ? last : last + "/" + tail;
        if (slash == std::string::npos) head = ".";
        else if (slash == 0) head = "/";
        else head = head.substr(0, slash);
    }
}

bool IsWithin(const std::string& outer, const std::string& inner)
{
    return inner == outer ||
           (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
            (outer == "/" || inner[outer.size()] == '/'));
}

std::u16string ManifestPath(const std::string& relPath)
{
    return Utf8ToUtf16(ToManifestSeparators(relPath));
}

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One file to publish and what this publish decided about it.
struct Job {
    SourceFile source;
    std::string objectPath;      // where a new object is written (under a temporary name)
    std::string pathNamed;       // the object older launchers read; empty in a channel
    std::string basePath;        // the previous version's object, in the store or by path; empty: none
    const File* old = nullptr;   // the previous manifest's entry of the same path
    std::optional<Md5> cachedMd5;
    // Results.
    Md5 md5{};
    Sha256Digest sha256{};       // of a signed publish
    std::optional<Sha256Digest> objectDigest; // the object's name in the store
    int64_t objectBytes = 0;
    bool written = false;
    std::optional<AtomicFile> object;
    bool statStable = false;
    std::vector<PatchRef> patches;
    std::vector<AtomicFile> patchObjects;
    std::vector<std::string> keptPatchPaths; // where each kept patch lies
    std::vector<PlacedObject> placed;        // path-named objects put back from the store
    bool triedPatches = false;
    std::vector<PatchNote> notes;            // what patch making decided, base by base
};

// Where a publish writes. The default channel's full publish keeps the
// path-named objects (and patch folders) that older launchers read; a channel or
// a staged rollout writes only into the store, its new objects made in a
// staging folder that goes afterwards.
struct Layout {
    std::string out;                // OUT_DIR: the store's parent
    std::string objectRoot;         // where new objects and patches are made
    bool pathNamed = false;         // the path-named objects are this publish's to bring up to date
    bool pathNamedIsBase = false;   // and they are those of the version this one follows
};

std::string BaseName(const Md5& base)
{
    return Md5Hex(base) + ".base";
}

// The store's name for an object already in place: the one the previous
// manifest gave, when the store holds an object of that name and size and the
// previous manifest may be taken at its word; otherwise read from its bytes.
Sha256Digest KnownObject(const std::string& outDir, const std::string& path, int64_t size,
                         const std::optional<Sha256Digest>& named, bool trusted)
{
    if (named && trusted && InStore(outDir, *named, size)) return *named;
    Sha256Digest digest{};
    HashContent(path, nullptr, nullptr, &digest);
    return digest;
}

// The patches of an unchanged entry stay as long as their objects do.
// They lie beside the path-named object while that is the previous version's,
// else in the store.
std::vector<PatchRef> KeptPatches(const Layout& layout, const std::string& relPath, const File& old, bool store,
                                  bool trusted, std::vector<std::string>& paths)
{
    std::vector<PatchRef> kept;
    for (PatchRef p : old.patches) {
        std::string path;
        if (layout.pathNamedIsBase) path = layout.out + "/" + PatchObjectPath(relPath, p.base, old.hash);
        else if (p.object && InStore(layout.out, *p.object, p.size)) path = StoreObjectPath(layout.out, *p.object);
        if (path.empty() || !ObjectIntact(path, p.size)) continue;
        if (store) p.object = KnownObject(layout.out, path, p.size, p.object, trusted);
        else p.object.reset();
        kept.push_back(p);
        paths.push_back(path);
    }
    return kept;
}

// When a patch pays: the operator's thresholds, else those for the way patches
// travel (in packs when the publish writes them).
PatchThresholds Thresholds(const PublishOptions& options)
{
    PatchThresholds t = DefaultPatchThresholds(options.store && options.packs);
    if (options.patchMinSize) t.minSize = *options.patchMinSize;
    if (options.patchMinSaving) t.minSaving = *options.patchMinSaving;
    return t;
}

// Patches from the earlier versions of a changed file to its new content. Every
// failure here only costs the patch: the full object serves instead.
void MakePatches(Job& job, const std::string& outDir, const PublishOptions& options, const std::string& oldObject,
                 MemoryBudget& budget, const PatchReuse& reuse)
{
    const File& old = *job.old;
    if (old.hash == job.md5) return;
    const std::string folder = outDir + "/" + PatchFolder(job.source.path);
    // Newest first: the version just replaced, then the bases its entry offered.
    std::vector<std::pair<Md5, std::string>> bases{{old.hash, oldObject}};
    for (const PatchRef& p : old.patches)
        if (static_cast<int>(bases.size()) < options.keepPatches && p.base != job.md5 && p.base != old.hash)
            bases.emplace_back(p.base, folder + "/" + BaseName(p.base));

    MappedFile fresh;
    std::string why;
    if (!fresh.Open(job.source.diskPath, why) || fresh.Size() != job.source.size) return;
    {
        // The file may have changed since it was compressed.
        Md5State md5;
        md5.Update(fresh.Data(), fresh.Size());
        if (md5.Final() != job.md5) return;
    }
    const uint64_t limit = Thresholds(options).Limit(static_cast<uint64_t>(job.objectBytes));
    if (limit == 0) return;
    for (const auto& [base, object] : bases) {
        PatchNote note;
        note.path = job.source.path;
        note.base = base;
        note.objectBytes = static_cast<uint64_t>(job.objectBytes);
        try {
            AtomicFile patch(outDir + "/" + PatchObjectPath(job.source.path, base, job.md5));
            // The base's content, unpacked into a temporary that goes with the job.
            AtomicFile content(folder + "/" + Md5Hex(base) + ".content");
            if (UnpackObject(object, content.Fd()) != base) continue;
            content.Close();
            MappedFile mapped;
            if (!mapped.Open(content.TempPath(), why)) continue;
            std::string bytes;
            PatchKind kind = PatchKind::ZstdFrom;
            std::optional<ReusedPatch> reused = reuse.Find(base, job.md5);
            if (reused && static_cast<uint64_t>(reused->bytes.size()) < limit &&
                PatchGives(reused->bytes, mapped.Data(), mapped.Size(), base, job.md5)) {
                bytes = std::move(reused->bytes);
                kind = reused->kind;
                note.reused = true;
                note.kind = static_cast<int>(kind);
            } else {
                PatchChoice choice = ChoosePatch(mapped.Data(), mapped.Size(), base, fresh.Data(), fresh.Size(), limit,
                                                 options.patchLevel, budget, options.patchKinds);
                note.zstdBytes = choice.zstdBytes;
                note.suffixBytes = choice.suffixBytes;
                note.suffixSkipped = choice.suffixSkipped;
                bytes = std::move(choice.bytes);
                kind = choice.kind;
            }
            if (bytes.empty()) {
                job.notes.push_back(note);
                continue;
            }
            WriteBytes(patch.Fd(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
            Md5State md5;
            md5.Update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
            Sha256 sha; // of the patch's bytes: its signed digest and its name in the store
            sha.Update(bytes.data(), bytes.size());
            PatchRef ref;
            ref.kind = static_cast<int>(kind);
            ref.hash = md5.Final();
            patch.Close(options.store);
            ref.base = base;
            ref.size = static_cast<int64_t>(bytes.size());
            ref.hasSha256 = options.signingKey.has_value();
            if (ref.hasSha256 || options.store) {
                const std::optional<Sha256Digest> digest = sha.Final();
                if (!digest) continue;
                if (ref.hasSha256) ref.sha256 = *digest;
                if (options.store) ref.object = *digest;
            }
            note.kind = ref.kind;
            note.patchBytes = bytes.size();
            job.notes.push_back(note);
            job.patches.push_back(ref);
            job.patchObjects.push_back(std::move(patch));
        } catch (const std::exception&) {
            // No patch from this version.
        }
    }
    // The version just replaced stays as a base for the next publish's patches.
    if (!job.patches.empty() && job.patches.front().base == old.hash) {
        const std::string kept = folder + "/" + BaseName(old.hash);
        if (link(oldObject.c_str(), kept.c_str()) != 0) {
            // Then the next publish makes no patch from it; this one's patch stands.
        }
    }
}

// Removes what a file's patch folder holds beyond what its entry names: patches
// and kept versions of publish's own naming, never anything else.
void PrunePatches(const std::string& outDir, const std::string& relPath, const File* entry)
{
    const std::string folder = outDir + "/" + PatchFolder(relPath);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), &closedir);
    if (!dir) return;
    std::set<std::string> keep;
    if (entry)
        for (const PatchRef& p : entry->patches) {
            keep.insert(BaseName(p.base));
            const std::string path = PatchObjectPath(relPath, p.base, entry->hash);
            keep.insert(path.substr(path.rfind('/') + 1));
        }
    auto hex = [](const std::string& name, size_t at) {
        return name.find_first_not_of("0123456789abcdef", at) == at + 32;
    };
    auto ours = [&](const std::string& name) {
        if (name.size() == 71 && name[32] == '-' && name.compare(65, 6, ".patch") == 0) return hex(name, 0) && hex(name, 33);
        return name.size() == 37 && name.compare(32, 5, ".base") == 0 && hex(name, 0);
    };
    std::vector<std::string> gone;
    while (dirent* e = readdir(dir.get())) {
        const std::string name = e->d_name;
        if (ours(name) && !keep.count(name)) gone.push_back(name);
    }
    dir.reset();
    for (const auto& name : gone) unlink((folder + "/" + name).c_str());
    rmdir(folder.c_str());
}

// The folders the workers create for new objects, so that a failed publish can
// take them away again.
class FolderMaker {
public:
    void Ensure(const std::string& folder)
    {
        std::lock_guard lock(mutex_);
        if (known_.count(folder)) return;
        MakeFolders(folder, created_);
        known_.insert(folder);
    }
    void RemoveCreated()
    {
        for (auto it = created_.rbegin(); it != created_.rend(); ++it) rmdir(it->c_str());
        created_.clear();
    }

private:
    std::mutex mutex_;
    std::set<std::string> known_;
    std::vector<std::string> created_;
};

// Runs body(i) for every job on `threads` threads; the calling thread wakes every
// 100 ms to show progress. The first failure stops the others and is rethrown.
template <class Body, class Tick>
void ParallelFor(size_t count, unsigned threads, Body body, Tick tick)
{
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex mutex;
    std::condition_variable done;
    size_t running = threads;
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (;;) {
                const size_t i = next.fetch_add(1);
                if (i >= count || failed.load()) break;
                try {
                    body(i);
                } catch (...) {
                    std::lock_guard lock(mutex);
                    if (!error) error = std::current_exception();
                    failed = true;
                }
            }
            std::lock_guard lock(mutex);
            if (--running == 0) done.notify_all();
        });
    {
        std::unique_lock lock(mutex);
        while (running > 0) {
            done.wait_for(lock, std::chrono::milliseconds(100));
            lock.unlock();
            tick();
            lock.lock();
        }
    }
    for (auto& t : pool) t.join();
    if (error) std::rethrow_exception(error);
}

const File* FindExact(const FileSet& set, const std::string& relPath)
{
    File key;
    key.path = ManifestPath(relPath);
    const auto it = set.find(key);
    return it != set.end() && it->path == key.path ? &*it : nullptr;
}

// True for a path the launcher's self-update script takes in the launcher's folder:
// "update.sh" as POSIX names it, "update.bat" as Windows does (any letter case,
// trailing dots and spaces dropped). The script would overwrite that file, then
// delete itself.
bool NamedLikeUpdateScript(const std::string& relPath)
{
    if (relPath == UpdateScriptName)
        return true;
    std::string name = relPath;
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name == BatchScriptName;
}

std::string UpdateScriptClash(const std::string& what, const std::string& relPath)
{
    return what + " \"" + relPath + "\" is named like the launcher's self-update script, which a self-update "
           "writes in the launcher's folder and then deletes; rename it or move it into a sub-folder";
}

// Everything that can be decided before a byte is written: each reason why the
// game folder cannot be published as it is.
void CheckPublishable(const std::vector<SourceFile>& files, const std::string& selfName,
                      std::vector<std::string>& problems)
{
    for (const auto& f : files)
        if (NamedLikeUpdateScript(f.path))
            problems.push_back(UpdateScriptClash("the game file", f.path));
    if (NamedLikeUpdateScript(selfName))
        problems.push_back(UpdateScriptClash("the launcher given with --self", selfName));
    // The launcher keys its entries by path without regard to letter case and
    // keeps only the first of two such paths: its players would never get the other.
    FileSet keys;
    for (const auto& f : files) {
        File key;
        key.path = ManifestPath(f.path);
        const auto [it, inserted] = keys.insert(key);
        if (!inserted)
            problems.push_back("\"" + RelPathOf(*it) + "\" and \"" + f.path +
                               "\" differ only in letter case; the launcher would keep only one of them");
    }
    // An object "x.bz2" cannot be a file and also the folder of "x.bz2/y"'s object.
    std::set<std::string> filePaths;
    for (const auto& f : files) filePaths.insert(f.path);
    if (!selfName.empty()) filePaths.insert(selfName);
    std::set<std::string> reported;
    for (const auto& f : files)
        for (size_t slash = f.path.find('/'); slash != std::string::npos; slash = f.path.find('/', slash + 1)) {
            const std::string folder = f.path.substr(0, slash);
            if (folder.size() > 4 && folder.compare(folder.size() - 4, 4, ".bz2") == 0 &&
                filePaths.count(folder.substr(0, folder.size() - 4)) && reported.insert(folder).second)
                problems.push_back("the object of \"" + folder.substr(0, folder.size() - 4) +
                                   "\" would be named like the folder \"" + folder + "\"");
        }
}

void RemoveObject(const std::string& outDir, const std::string& relPath)
{
    const std::string object = outDir + "/" + relPath + ".bz2";
    struct stat st;
    if (lstat(object.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (unlink(object.c_str()) != 0) return;
    // Folders emptied by the removal go too; rmdir leaves every non-empty one.
    std::string folder = relPath;
    for (auto slash = folder.rfind('/'); slash != std::string::npos; slash = folder.rfind('/')) {
        folder.resize(slash);
        if (rmdir((outDir + "/" + folder).c_str()) != 0) break;
    }
}

// Leftovers of an interrupted publish in the output folder.
void RemoveStaleTemporaries(const std::string& folder, int depth = 0)
{
    if (depth > 64) return;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), &closedir);
    if (!dir) return;
    std::vector<std::string> subfolders;
    while (dirent* e = readdir(dir.get())) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) subfolders.push_back(path);
        else if (S_ISREG(st.st_mode) && name[0] == '.' && name.find(TempMark) != std::string::npos)
            unlink(path.c_str());
    }
    dir.reset();
    for (const auto& s : subfolders) RemoveStaleTemporaries(s, depth + 1);
}

// Where things are, and that they do not overlap: objects inside the game
// folder would be published as game files by the next run.
struct Folders {
    std::string game;
    std::string out;
};

Folders ResolveFolders(const PublishOptions& options)
{
    Folders f;
    f.game = RealPath(options.gameDir);
    struct stat st;
    if (f.game.empty() || stat(f.game.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        Refuse("the game folder \"" + options.gameDir + "\" is not a folder");
    f.out = ResolveMaybeMissing(options.outDir);
    if (IsWithin(f.game, f.out) || IsWithin(f.out, f.game))
        Refuse("the output folder \"" + f.out + "\" and the game folder \"" + f.game + "\" must not contain each other");
    return f;
}

// The launcher given with --self, when it is one that can be published.
std::optional<SourceFile> SelfSource(const std::string& selfFile, std::vector<std::string>& problems)
{
    if (selfFile.empty()) return std::nullopt;
    SourceFile s;
    s.diskPath = selfFile;
    const auto slash = selfFile.rfind('/');
    s.path = slash == std::string::npos ? selfFile : selfFile.substr(slash + 1);
    struct stat st;
    if (!StatSource(s) || stat(s.diskPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        problems.push_back("the launcher \"" + selfFile + "\" given with --self is not a readable file");
    else if (const std::string why = WhyPathCannotBePublished(s.path); !why.empty())
        problems.push_back("the launcher's name \"" + PrintableName(s.path) + "\" cannot be published: " + why);
    else
        return s;
    return std::nullopt;
}

// The files to publish, or a refusal with every reason why the folder cannot be
// published as it is, before anything is written.
struct Sources {
    std::vector<SourceFile> files;
    std::optional<SourceFile> self;
};

Sources ScanSources(const std::string& gameDir, const std::string& selfFile)
{
    ScanResult scan = ScanGameFolder(gameDir);
    std::vector<std::string> problems = std::move(scan.problems);
    Sources sources;
    sources.self = SelfSource(selfFile, problems);
    CheckPublishable(scan.files, sources.self ? sources.self->path : std::string(), problems);
    if (sources.self) {
        // The self entry and a game file of the same name would share one object.
        for (const auto& f : scan.files)
            if (f.path == sources.self->path && HashContent(f.diskPath) != HashContent(sources.self->diskPath))
                problems.push_back("the game folder's \"" + f.path +
                                   "\" differs from the launcher given with --self; they would share one object");
    }
    if (!problems.empty()) throw PublishError(std::move(problems));
    sources.files = std::move(scan.files);
    return sources;
}

// What the output folder holds from earlier publishes, read under the lock so
// that no other publish changes it meanwhile. (A refusal here writes nothing:
// the folder already held the manifest.)
struct Previous {
    OldManifest manifest;                    // files.xml: the version every launcher takes
    std::optional<SignatureBytes> signature; // of a signed publish, by this key
    OldManifest rollout;                     // rollout.xml, during a staged rollout
    std::optional<SignatureBytes> rolloutSignature;
    StatCache cache;
    // The newest version, which this publish follows.
    const OldManifest& Base() const { return rollout.present ? rollout : manifest; }
    const std::optional<SignatureBytes>& BaseSignature() const
    {
        return rollout.present ? rolloutSignature : signature;
    }
};

Previous ReadPrevious(const std::string& outDir, const std::string& folder, const PublishOptions& options)
{
    Previous p;
    p.manifest = ReadOldManifest(folder + "/files.xml");
    p.rollout = ReadOldManifest(folder + "/" + RolloutManifestName);
    RefuseUnsignedOverSigned(folder, p.manifest, p.rollout, options.signingKey.has_value(), options.dropSigning);
    if (options.signingKey) {
        p.signature = OldSignature(folder + "/" + SignatureFileName, p.manifest, options.signingKey->publicKey);
        p.rolloutSignature = OldSignature(folder + "/" + RolloutSignatureName, p.rollout, options.signingKey->publicKey);
    }
    RemoveStaleTemporaries(outDir);
    if (options.useStatCache) p.cache.Load(folder + "/" + StatCacheName);
    return p;
}

// One job per file, the self entry's last, each with the previous manifest's
// entry of the same path and the digest the cache remembers.
std::vector<Job> PlanJobs(Sources& sources, const Previous& previous, const Layout& layout)
{
    const OldManifest& old = previous.Base();
    std::vector<Job> jobs;
    jobs.reserve(sources.files.size() + 1);
    for (auto& f : sources.files) {
        Job job;
        job.old = FindExact(old.entries, f.path);
        job.source = std::move(f);
        jobs.push_back(std::move(job));
    }
    if (sources.self) {
        Job job;
        job.source = *sources.self;
        if (!old.self.path.empty() && old.self.path == ManifestPath(sources.self->path)) job.old = &old.self;
        jobs.push_back(std::move(job));
    }
    for (auto& job : jobs) {
        job.objectPath = layout.objectRoot + "/" + job.source.path + ".bz2";
        if (layout.pathNamed) job.pathNamed = layout.out + "/" + job.source.path + ".bz2";
        // The previous version's object: the path-named one while it is that
        // version's (a damaged one is then written again), else the store's copy.
        if (job.old && layout.pathNamedIsBase)
            job.basePath = job.pathNamed;
        else if (job.old && job.old->object && InStore(layout.out, *job.old->object, job.old->size))
            job.basePath = StoreObjectPath(layout.out, *job.old->object);
        if (const Md5* m = previous.cache.Find(job.source)) job.cachedMd5 = *m;
    }
    return jobs;
}

// Bytes read so far, for the progress line; each job settles its own share.
class ByteProgress {
public:
    struct Counter {
        std::atomic<uint64_t>* global;
        uint64_t local = 0;
    };
    static void Count(void* ctx, uint64_t n)
    {
        auto* c = static_cast<Counter*>(ctx);
        c->local += n;
        c->global->fetch_add(n);
    }
    Counter Start() { return Counter{&doneBytes}; }
    void Settle(Counter& c, uint64_t share)
    {
        if (c.local > share) doneBytes -= c.local - share;
        else doneBytes += share - c.local;
        c.local = 0;
    }
    std::atomic<uint64_t> doneBytes{0};
    std::atomic<size_t> doneFiles{0};
};

// A file already published whose content is unchanged keeps its object (and
// the patches still in place). Only a file already published can be kept; a
// signed publish takes the SHA-256 from the previous manifest only when this key
// signed it. False: the file is to be compressed.
bool KeepObject(Job& job, const Layout& layout, const PublishOptions& options, bool oldSigned,
                ByteProgress& bytes, ByteProgress::Counter& counted)
{
    if (!job.old || job.old->size <= 0) return false;
    const SourceFile& src = job.source;
    const bool readSha256 = options.signingKey && !(oldSigned && job.old->hasSha256);
    Sha256Digest sha256{};
    const Md5 md5 = job.cachedMd5 && !readSha256
                        ? *job.cachedMd5
                        : HashContent(src.diskPath, &ByteProgress::Count, &counted, readSha256 ? &sha256 : nullptr);
    if (md5 != job.old->hash || job.basePath.empty() || !ObjectIntact(job.basePath, job.old->size)) {
        bytes.Settle(counted, 0);
        return false;
    }
    job.md5 = md5;
    job.sha256 = readSha256 ? sha256 : job.old->sha256;
    job.objectBytes = job.old->size;
    // A signed publish names in the store only what it read itself or what this key signed.
    const bool trusted = !options.signingKey || oldSigned;
    if (options.store)
        job.objectDigest = KnownObject(layout.out, job.basePath, job.objectBytes, job.old->object, trusted);
    if (options.keepPatches > 0)
        job.patches = KeptPatches(layout, src.path, *job.old, options.store, trusted, job.keptPatchPaths);
    SourceFile after = src;
    job.statStable = job.cachedMd5 || (StatSource(after) && after.mtimeNs == src.mtimeNs &&
                                       after.ctimeNs == src.ctimeNs && after.size == src.size);
    bytes.Settle(counted, src.size);
    ++bytes.doneFiles;
    return true;
}

// Compresses a new or changed file into its object's temporary, with patches from
// its earlier versions where they pay.
void CompressObject(Job& job, const Layout& layout, const PublishOptions& options, FolderMaker& folders,
                    ByteProgress& bytes, ByteProgress::Counter& counted, MemoryBudget& budget, const PatchReuse& reuse)
{
    const SourceFile& src = job.source;
    const auto slash = job.objectPath.rfind('/');
    folders.Ensure(job.objectPath.substr(0, slash));
    job.object.emplace(job.objectPath);
    Sha256Digest objectDigest{};
    const ObjectInfo info = CompressFile(src.diskPath, job.object->Fd(), &ByteProgress::Count, &counted,
                                         options.signingKey ? &job.sha256 : nullptr,
                                         options.store ? &objectDigest : nullptr);
    // Flushed here, on the worker threads, for the store's link to it (Store.h).
    job.object->Close(options.store);
    if (options.store) job.objectDigest = objectDigest;
    job.md5 = info.md5;
    job.objectBytes = static_cast<int64_t>(info.objectBytes);
    job.written = true;
    // The previous version's object is still in place until the commit.
    if (options.keepPatches > 0 && job.old && info.contentBytes >= Thresholds(options).minSize &&
        !job.basePath.empty() && ObjectIntact(job.basePath, job.old->size)) {
        folders.Ensure(layout.objectRoot + "/" + PatchFolder(src.path));
        job.triedPatches = true;
        MakePatches(job, layout.objectRoot, options, job.basePath, budget, reuse);
    }
    SourceFile after = src;
    job.statStable = StatSource(after) && after.mtimeNs == src.mtimeNs && after.ctimeNs == src.ctimeNs &&
                     after.size == src.size && info.contentBytes == src.size;
    bytes.Settle(counted, src.size);
    job.source.size = info.contentBytes;
    ++bytes.doneFiles;
}

// Every job's object, kept or written under a temporary name, on `options.jobs`
// threads, largest file first so that one big file does not keep a core busy at
// the end. A failure removes the temporaries and the folders made for them.
void MakeObjects(std::vector<Job>& jobs, const Layout& layout, const PublishOptions& options, bool oldSigned,
                 const PatchReuse& reuse, ProgressCallback progress, void* context)
{
    PublishProgress shown;
    shown.totalFiles = jobs.size();
    for (const auto& job : jobs) shown.totalBytes += job.source.size;
    std::vector<size_t> order(jobs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return jobs[a].source.size > jobs[b].source.size; });

    ByteProgress bytes;
    FolderMaker folders;
    MemoryBudget budget(options.patchMemory ? options.patchMemory : DefaultPatchMemory());
    unsigned threads = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(jobs.size(), 1)));
    auto process = [&](size_t k) {
        Job& job = jobs[order[k]];
        ByteProgress::Counter counted = bytes.Start();
        if (!KeepObject(job, layout, options, oldSigned, bytes, counted))
            CompressObject(job, layout, options, folders, bytes, counted, budget, reuse);
    };
    auto tick = [&] {
        if (!progress) return;
        shown.doneBytes = std::min(bytes.doneBytes.load(), shown.totalBytes);
        shown.doneFiles = bytes.doneFiles.load();
        progress(context, shown);
    };
    try {
        ParallelFor(jobs.size(), threads, process, tick);
    } catch (const PublishError&) {
        folders.RemoveCreated();
        throw;
    } catch (const std::exception& e) {
        jobs.clear(); // removes the temporaries
        folders.RemoveCreated();
        throw PublishError({e.what(), "nothing was published; the output folder is as it was"});
    }
}

// The new manifest's entries (the self entry apart, when there is one) and what
// the summary says of them.
struct NewEntries {
    FileSet entries;
    File self;
    PackList packs;
};

NewEntries MakeEntries(const std::vector<Job>& jobs, bool hasSelf, const PublishOptions& options, double publishTime,
                       PublishSummary& summary)
{
    NewEntries made;
    for (const Job& job : jobs) {
        const bool isSelf = hasSelf && &job == &jobs.back();
        File f;
        f.path = ManifestPath(job.source.path);
        f.hash = job.md5;
        f.size = job.objectBytes;
        f.length = static_cast<int64_t>(job.source.size);
        f.hasSha256 = options.signingKey.has_value();
        f.sha256 = job.sha256;
        f.object = job.objectDigest;
        f.patches = job.patches;
        summary.patchesWritten += job.patchObjects.size();
        summary.patchNotes.insert(summary.patchNotes.end(), job.notes.begin(), job.notes.end());
        for (size_t i = job.patches.size() - job.patchObjects.size(); i < job.patches.size(); ++i)
            summary.patchBytesWritten += static_cast<uint64_t>(job.patches[i].size);
        if (isSelf) {
            made.self = f;
        } else {
            f.critical = AnyGlobMatches(options.critical, job.source.path);
            f.once = AnyGlobMatches(options.once, job.source.path);
            f.timestamp = job.written ? DoubleToBits(publishTime) : job.old->timestamp;
            made.entries.insert(f);
            ++summary.files;
            summary.contentBytes += job.source.size;
            summary.objectBytes += static_cast<uint64_t>(job.objectBytes);
        }
        if (job.written && isSelf) {
            summary.selfWritten = true;
        } else if (job.written) {
            ++summary.written;
            summary.writtenContentBytes += job.source.size;
        }
    }
    if (summary.written > 0) summary.timestamp = publishTime;
    summary.self = hasSelf;
    return made;
}

// Every object the new manifest names that the store lacks goes into it, from
// the temporaries of new objects or the files of kept ones; then the folders
// that got names are flushed.
void FillStore(std::vector<Job>& jobs, const std::string& outDir, PublishSummary& summary)
{
    StoreWriter store(outDir);
    for (Job& job : jobs) {
        const size_t kept = job.patches.size() - job.patchObjects.size();
        for (size_t i = 0; i < job.patches.size(); ++i) {
            const PatchRef& p = job.patches[i];
            const std::string path = i < kept ? job.keptPatchPaths[i] : job.patchObjects[i - kept].TempPath();
            if (p.object && store.Add(path, *p.object, p.size)) ++summary.storeAdded;
        }
        const std::string path = job.object ? job.object->TempPath() : job.basePath;
        if (job.objectDigest && store.Add(path, *job.objectDigest, job.objectBytes)) ++summary.storeAdded;
    }
    store.Sync();
    summary.storeLinked = store.Linked();
    summary.storeCopied = store.Copied();
}

// A kept object that the previous version took from the store (a staged rollout
// being finished) may differ from the path-named one, which is still that of the
// version files.xml served: it is put back from the store, as are its patches.
// `served`: the manifest whose objects the path-named ones are.
void PlaceFromStore(std::vector<Job>& jobs, const std::string& outDir, const OldManifest& served)
{
    std::vector<std::string> created;
    auto place = [&](Job& job, const std::string& from, const std::string& to) {
        MakeFolders(to.substr(0, to.rfind('/')), created);
        job.placed.emplace_back(from, to);
    };
    for (Job& job : jobs) {
        if (job.object || job.pathNamed.empty() || job.basePath == job.pathNamed) continue;
        const File* shown = !served.self.path.empty() && RelPathOf(served.self) == job.source.path
                                ? &served.self
                                : FindExact(served.entries, job.source.path);
        const bool inPlace = SameFile(job.basePath, job.pathNamed) ||
                             (shown && shown->hash == job.md5 && shown->size == job.objectBytes &&
                              ObjectIntact(job.pathNamed, job.objectBytes));
        if (!inPlace) place(job, job.basePath, job.pathNamed);
        for (size_t i = 0; i < job.keptPatchPaths.size(); ++i) {
            const PatchRef& p = job.patches[i];
            const std::string to = outDir + "/" + PatchObjectPath(job.source.path, p.base, job.md5);
            if (!SameFile(job.keptPatchPaths[i], to) && !ObjectIntact(to, p.size)) place(job, job.keptPatchPaths[i], to);
        }
    }
}

// The store's new objects first, each on disk with its folder; then the path-named
// objects, all at once, flushed so that the manifest naming them never reaches the
// disk before they do. A publish that writes only into the store leaves its
// temporaries to go with the staging folder.
void CommitObjects(std::vector<Job>& jobs, const Layout& layout, const OldManifest& served,
                   const PublishOptions& options, PublishSummary& summary)
{
    bool placed = false;
    try {
        if (options.store) FillStore(jobs, layout.out, summary);
        if (!layout.pathNamed) return;
        PlaceFromStore(jobs, layout.out, served);
        for (Job& job : jobs) {
            for (AtomicFile& p : job.patchObjects) p.Commit();
            if (job.object) job.object->Commit();
            for (PlacedObject& o : job.placed) o.Commit();
            placed = placed || !job.placed.empty();
        }
    } catch (const std::exception& e) {
        throw PublishError({e.what(), "the manifest was not changed"});
    }
    if (summary.written > 0 || summary.selfWritten || placed) {
        const int fd = open(layout.out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            syncfs(fd);
            close(fd);
        }
    }
}

// The new manifest's objects also travel in packs (Packs.h), written into the
// store after its objects and before the manifest that names them.
void Pack(NewEntries& made, const Previous& previous, const PublishOptions& options, const std::string& outDir,
          PublishSummary& summary)
{
    // A signed publish reuses only the packs this key named.
    const bool reuse = !options.signingKey || previous.BaseSignature().has_value();
    try {
        PackedManifest packed = PackObjects(made.entries, previous.Base(), reuse, outDir, options.packBytes);
        made.entries = std::move(packed.entries);
        made.packs = std::move(packed.packs);
        summary.packsAdded = packed.packsAdded;
        summary.packBytesAdded = packed.packBytesAdded;
        summary.storeAdded += packed.packsAdded;
    } catch (const std::exception& e) {
        throw PublishError({e.what(), "the manifest was not changed"});
    }
}

// A signed publish's serial and expiry: one serial above both manifests a
// channel may serve.
ManifestSeal Seal(const PublishOptions& options, const Previous& previous, double now, PublishSummary& summary)
{
    ManifestSeal seal;
    if (!options.signingKey) return seal;
    const auto nowSeconds = static_cast<int64_t>(now);
    summary.serial = NextSerial(previous.manifest, nowSeconds, &previous.rollout);
    summary.expires = UtcText(nowSeconds + int64_t{options.expiresDays} * 86400);
    seal.serial = std::to_string(summary.serial);
    seal.expires = summary.expires;
    return seal;
}

// The new version's manifest. Reaching everyone, it replaces files.xml when its
// text differs (a signed one's signature first, see Publish.h) and a staged
// rollout in progress ends: rollout.xml goes once files.xml no longer names it.
// In staged rollout it is rollout.xml, and files.xml is the version that reached
// everyone again, with the same serial and the root attributes that name the
// rollout (Release.h).
void WriteManifestFiles(const std::string& folder, const std::string& text, const ManifestSeal& seal,
                        const PublishOptions& options, const Previous& previous, PublishSummary& summary)
{
    try {
        std::vector<std::string> created;
        MakeFolders(folder, created);
        if (!options.rollout) {
            if (!previous.manifest.present || text != previous.manifest.bytes) {
                WriteManifestWithSignature(folder, "files.xml", text, options.signingKey, previous.signature);
                summary.manifestChanged = true;
            }
            if (previous.rollout.present) RemoveManifest(folder, RolloutManifestName);
            return;
        }
        if (!previous.rollout.present || text != previous.rollout.bytes) {
            WriteManifestWithSignature(folder, RolloutManifestName, text, options.signingKey, previous.rolloutSignature);
            summary.manifestChanged = true;
        }
        const OldManifest& everyone = previous.manifest;
        const std::string served = WithRootAttributes(
            WriteManifest(everyone.entries, everyone.self, seal, StoreFolder, everyone.packs),
            " rollout=\"" + std::to_string(*options.rollout) + "\" rollout-manifest=\"" + RolloutManifestName + "\"");
        if (served != everyone.bytes) {
            WriteManifestWithSignature(folder, "files.xml", served, options.signingKey, previous.signature);
            summary.manifestChanged = true;
        }
    } catch (const std::exception& e) {
        throw PublishError({e.what()});
    }
}

// Objects nobody names any more, and patches and kept versions that the new
// manifest no longer names. The old manifest is the operator's, but its paths
// are still checked: a removal never leaves the output folder.
void RemoveUnnamed(const std::string& outDir, const std::vector<Job>& jobs, const OldManifest& old,
                   const NewEntries& made, PublishSummary& summary)
{
    std::set<std::string> current;
    for (const Job& job : jobs) current.insert(job.source.path);
    auto removeIfGone = [&](const File& e) {
        const std::string rel = RelPathOf(e);
        if (e.path.empty() || current.count(rel) || !WhyPathCannotBePublished(rel).empty()) return;
        RemoveObject(outDir, rel);
        current.insert(rel);
        ++summary.removed;
    };
    for (const File& e : old.entries) removeIfGone(e);
    if (!old.self.path.empty()) removeIfGone(old.self);
    // The self entry has patches of its own, named by the self element.
    auto named = [&](const std::string& rel) {
        return !made.self.path.empty() && RelPathOf(made.self) == rel ? &made.self : FindExact(made.entries, rel);
    };
    auto pruneOld = [&](const File& e) {
        const std::string rel = RelPathOf(e);
        if (!e.patches.empty() && WhyPathCannotBePublished(rel).empty()) PrunePatches(outDir, rel, named(rel));
    };
    for (const File& e : old.entries) pruneOld(e);
    pruneOld(old.self);
    for (const Job& job : jobs)
        if (job.triedPatches) PrunePatches(outDir, job.source.path, named(job.source.path));
}

// The record of the store's versions (StoreHistory.h), kept when publish writes
// a store or a record is there from earlier publishes; a folder published
// without a store never gets one.
struct StoreState {
    bool active = false;
    StoreHistory history;
    std::string loadedText;
};

// The record brought up to what the folder holds before this publish: the
// manifest in place is the current version, and store objects nobody recorded
// join it.
StoreState OpenStore(const std::string& outDir, const std::string& channel, const OldManifest& old,
                     const PublishOptions& options, int64_t now)
{
    StoreState state;
    const std::string path = outDir + "/" + StoreHistoryName;
    struct stat st;
    state.active = options.store || lstat(path.c_str(), &st) == 0;
    if (!state.active) return state;
    if (state.history.Load(path)) state.loadedText = state.history.Text();
    if (old.present) {
        const std::string digest = Sha256Hex(Sha256Of(old.bytes));
        const StoreVersion* current = state.history.Current(channel);
        if (!current || current->manifest != digest)
            state.history.MakeCurrent(channel, digest, NamedObjects(old.entries, old.self, old.packs), now);
    }
    state.history.Adopt(channel, ListStore(outDir));
    state.history.StillServed(ServedObjects(outDir), now);
    return state;
}

// After the manifest: it becomes the channel's current version, and the objects
// that no version protects and no served manifest names any more go. The
// record is written last; a record that cannot be written only makes the next
// publish keep more.
void UpkeepStore(StoreState& state, const std::string& outDir, const std::string& channel, const std::string& manifest,
                 const NewEntries& made, const PublishOptions& options, int64_t now, PublishSummary& summary)
{
    if (!state.active) return;
    state.history.MakeCurrent(channel, Sha256Hex(Sha256Of(manifest)), NamedObjects(made.entries, made.self, made.packs),
                              now);
    const std::set<Sha256Digest> keep =
        state.history.Prune(channel, options.keepVersions, options.gracePeriod, now, ServedObjects(outDir));
    for (const Sha256Digest& object : ListStore(outDir))
        if (!keep.count(object) && RemoveFromStore(outDir, object)) ++summary.storeRemoved;
    const std::string text = state.history.Text();
    if (text == state.loadedText) return;
    try {
        WriteFileAtomically(outDir + "/" + StoreHistoryName, text);
    } catch (const std::exception&) {
    }
}

// The digest cache remembers the files still published whose digests were read
// while their size and times stood still.
void SaveStatCache(StatCache& cache, const std::vector<Job>& jobs, const std::string& outDir, int64_t startNs)
{
    for (const Job& job : jobs)
        if (job.statStable) cache.Put(job.source, job.md5);
    try {
        StatCache fresh;
        for (const Job& job : jobs)
            if (const Md5* m = cache.Find(job.source)) fresh.Put(job.source, *m);
        fresh.Save(outDir + "/" + StatCacheName, startNs);
    } catch (const std::exception&) {
        // Without the cache the next publish reads every file again; nothing else.
    }
}

// The channel to publish ("" for the default one), once the release options
// are known to fit together; a refusal here writes nothing.
std::string CheckReleaseOptions(const PublishOptions& options)
{
    const std::string channel = options.channel == DefaultChannelName ? std::string() : options.channel;
    std::vector<std::string> problems;
    if (const std::string why = WhyChannelNameInvalid(options.channel); !options.channel.empty() && !why.empty())
        problems.push_back("\"" + PrintableName(options.channel) + "\" cannot name a channel: " + why);
    if (options.channelDescription) {
        if (channel.empty()) problems.push_back("a description goes with a channel other than the default one");
        if (const std::string why = WhyDescriptionInvalid(*options.channelDescription); !why.empty())
            problems.push_back(why);
    }
    if (!channel.empty() && !options.store)
        problems.push_back("a channel is served from the store: it cannot be published without one");
    if (options.rollout && !options.store)
        problems.push_back("a staged rollout is served from the store: it cannot be published without one");
    if (options.rollout && (*options.rollout < 0 || *options.rollout > 100))
        problems.push_back("a rollout's share is a percentage from 0 to 100");
    if (!problems.empty()) throw PublishError(std::move(problems), 2);
    return channel;
}

// The list of channels is read before anything is written, so that one this
// tool could not keep stops the publish.
void CheckChannelList(const std::string& outDir)
{
    try {
        ReadChannelListFile(outDir + "/" + ChannelListName);
    } catch (const std::exception& e) {
        throw PublishError({e.what()});
    }
}

Layout MakeLayout(const std::string& outDir, const std::string& folder, const std::string& channel,
                  const PublishOptions& options, const Previous& previous)
{
    Layout layout;
    layout.out = outDir;
    layout.pathNamed = channel.empty() && !options.rollout;
    layout.pathNamedIsBase = layout.pathNamed && !previous.rollout.present;
    layout.objectRoot = layout.pathNamed ? outDir : folder + "/" + TempMark + "staging";
    return layout;
}

// Where a publish into the store alone makes its objects: emptied before and
// removed after, whatever happens in between.
class StagingFolder {
public:
    explicit StagingFolder(const Layout& layout) : path_(layout.pathNamed ? std::string() : layout.objectRoot)
    {
        Remove();
    }
    ~StagingFolder() { Remove(); }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

private:
    void Remove() const
    {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    std::string path_;
};

// The manifest's text goes into the store too, so that a rollback finds the
// versions before the current one (Release.h).
void KeepManifest(const std::string& outDir, const std::string& text)
{
    try {
        StoreWriter store(outDir);
        store.AddBytes(text);
        store.Sync();
    } catch (const std::exception& e) {
        throw PublishError({e.what(), "the manifest was not changed"});
    }
}

// The patches that the manifests in place and on record name: a publish takes
// them again rather than making them anew.
PatchReuse KnownPatches(const std::string& outDir, const Previous& previous, const StoreState& store)
{
    PatchReuse reuse(outDir);
    reuse.Add(previous.manifest.entries, previous.manifest.self);
    reuse.Add(previous.rollout.entries, previous.rollout.self);
    for (const std::string& channel : store.history.ChannelNames())
        for (const StoreVersion& v : store.history.Versions(channel)) {
            const std::optional<Sha256Digest> digest = ParseSha256Hex(v.manifest);
            if (!digest) continue;
            try {
                const OldManifest old = ReadOldManifest(StoreObjectPath(outDir, *digest));
                reuse.Add(old.entries, old.self);
            } catch (const std::exception&) {
                // A manifest the store lost only costs its patches' reuse.
            }
        }
    return reuse;
}

// A staged rollout follows a version that reached everyone; checked before the
// output folder is created and again under its lock.
void CheckRolloutBase(const std::string& folder, const std::string& channel)
{
    struct stat st;
    if (lstat((folder + "/files.xml").c_str(), &st) != 0)
        throw PublishError({"a staged rollout needs a version that reached everyone, which " + ChannelTitle(channel) +
                            " does not have yet: publish its first version without --rollout"},
                           2);
}

} // namespace

PublishError::PublishError(std::vector<std::string> list, int status)
    : std::runtime_error(JoinProblems(list)), problems(std::move(list)), exitStatus(status)
{
}

PublishSummary Publish(const PublishOptions& options, ProgressCallback progress, void* context)
{
    const auto started = std::chrono::steady_clock::now();
    const int64_t startNs = NowNs();
    CaptureFileMode();
    const std::string channel = CheckReleaseOptions(options);

    const Folders folders = ResolveFolders(options);
    Sources sources = ScanSources(folders.game, options.selfFile);
    if (options.rollout) CheckRolloutBase(ChannelFolder(folders.out, channel), channel);

    // From here on the output folder is written.
    const OutputLock lock(folders.out);
    const std::string folder = ChannelFolder(folders.out, channel);
    if (!channel.empty()) CheckChannelList(folders.out);
    Previous previous = ReadPrevious(folders.out, folder, options);
    if (options.rollout) CheckRolloutBase(folder, channel);
    const Layout layout = MakeLayout(folders.out, folder, channel, options, previous);
    const StagingFolder staging(layout);
    const double now = options.now > 0 ? options.now : static_cast<double>(startNs) / 1e9;
    const auto storeNow = static_cast<int64_t>(std::ceil(now));
    StoreState store = OpenStore(folders.out, channel, previous.Base(), options, storeNow);
    const bool hasSelf = sources.self.has_value();
    std::vector<Job> jobs = PlanJobs(sources, previous, layout);
    const PatchReuse reuse = KnownPatches(folders.out, previous, store);
    MakeObjects(jobs, layout, options, previous.BaseSignature().has_value(), reuse, progress, context);

    // The new manifest: changed and new files get a time stamp newer than every earlier one.
    const double oldMax = std::max(MaxTimestamp(previous.manifest.entries), MaxTimestamp(previous.rollout.entries));
    const double publishTime = std::max(now, oldMax + 1);
    PublishSummary summary;
    NewEntries made = MakeEntries(jobs, hasSelf, options, publishTime, summary);
    CommitObjects(jobs, layout, previous.manifest, options, summary);
    if (options.store && options.packs) Pack(made, previous, options, folders.out, summary);
    const ManifestSeal seal = Seal(options, previous, now, summary);
    const std::string manifest =
        WriteManifest(made.entries, made.self, seal, options.store ? StoreFolder : "", made.packs);
    if (options.store) KeepManifest(folders.out, manifest);
    WriteManifestFiles(folder, manifest, seal, options, previous, summary);
    if (layout.pathNamed) RemoveUnnamed(folders.out, jobs, previous.manifest, made, summary);
    UpkeepStore(store, folders.out, channel, manifest, made, options, storeNow, summary);
    if (!channel.empty()) {
        try {
            ListChannel(folders.out, channel, options.channelDescription);
        } catch (const std::exception& e) {
            throw PublishError({e.what(), ChannelTitle(channel) + " was published but is missing from the list"});
        }
    }
    if (options.useStatCache) SaveStatCache(previous.cache, jobs, folder, startNs);

    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return summary;
}
