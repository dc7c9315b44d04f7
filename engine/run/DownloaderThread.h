#pragma once
// The update worker: one update run on its own thread, from "files.xml" to
// "data.dat", and how it ended.
//
// The order of a run (Execute): take the folder's lock; fetch the manifest
// (with public keys, its signature first, checked while the manifest arrives);
// read it and refuse paths that leave the game folder; check serial, expiry and
// digests of a signed one; replace the launcher itself when its entry differs
// (that run ends there); check the files (quick against "data.dat", or full);
// make sure what will be written fits on the volume; fetch what is missing or
// different: patches, then large entries alone, then
// batches of the others; store the newest time stamp in "data.dat".
//
// Invariants the steps rely on:
// - The work list (FileList) is in manifest order until the check reorders it:
//   critical entries first, then, for the fetch, entries larger than
//   LargeFileSize first (PartitionLarge), so the fetch walks it front to back:
//   patches, then large entries each alone, then the rest in batches.
// - The list ends with an end marker, File() (empty path, size 0), appended by
//   the check before any checker thread looks at it, and kept through the
//   fetch: the unpacking walks to the next entry until it meets it, and a
//   stream that runs on past the last entry meets an ended stream there.
//   An empty list has no marker: there is nothing to fetch.
// - An entry's size is the size of its compressed object, what a fetch of it
//   transfers. Size 0 means, in the check, "this file is current" (such entries
//   leave the list); during the
//   fetch, "nothing to fetch for it" (a patch placed it: such entries leave the
//   list before the full objects come, and the unpacking steps over any left).
//   The end marker alone has an empty path.
// - Every entry is unpacked into a temporary beside its target and renamed over
//   it only once its digests matched (unpack/EntryFile.h).
// - Only the worker's thread touches the parts below; the window sees them only
//   through the reports of RunReporter, which block until applied.
#include "install/Channel.h"
#include "manifest/File.h"
#include "manifest/Manifest.h"
#include "run/DownloadSettings.h"
#include "run/RunOutcome.h"
#include "run/RunReporter.h"
#include "run/RunState.h"
#include "Thread.h"
#include "trust/Signature.h"
#include "unpack/UnpackPipeline.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct PatchRef;

// What the run was asked to do, fixed for the whole run.
struct RunSettings {
    std::u16string baseAddress; // ends with "/"
    std::u16string gamePath;
    bool fullCheck = false;
    std::vector<std::string> publicKeys; // base64; empty: unsigned updates
    std::vector<std::string> mirrors;    // further base addresses, asked after baseAddress
    bool requireUpdate = false; // no playing offline
    uint64_t maxSpeed = 0;      // bytes per second for the whole run; 0: no limit
    // The time stamp "data.dat" holds, owned by the caller; updated when the run stored a newer one.
    uint64_t* storedTimestamp = nullptr;
    // The channel followed (install/Channel.h): the player's choice, else the operator's; empty: the default.
    std::string channel;
    std::string proxy; // empty: the environment's, if any
};

class TDownloaderThread : public TThread {
public:
    // A base address that does not end with "/" is shown in a box and leaves the
    // worker unusable (Usable() false: it never starts); the caller ends.
    TDownloaderThread(bool createSuspended, uint64_t* storedTimestamp, ITaskbar** taskbar,
                      const DownloadSettings& settings);
    ~TDownloaderThread() override;

    bool Usable() const { return usable_; }
    // Ends the run early and cleanly on the player's word: transfers under way
    // are abandoned by the transfer loop within a slice of it (TransferLoop.h),
    // whatever the server and the speed limit do, finished files stay in place,
    // nothing half-written stays, no box is shown; the status says the run is
    // paused and the outcome is RunEnd::Paused. Resuming is a new run, which
    // brings only what this one did not put in place. Any thread.
    void Pause()
    {
        pauseRequested_ = true;
        Terminate();
    }

    // How the run ended; read once Finished().
    const RunOutcome& Outcome() const { return outcome_; }

    // The terminal front-end never replaces itself: with false the self entry is
    // handed to selfEntrySkipped (on the worker thread) instead of SelfUpdate.
    bool selfUpdateAllowed = true;
    std::function<void(const File& self)> selfEntrySkipped;
    // Called on the worker's thread with the outcome, as the run's last act.
    std::function<void(const RunOutcome&)> runEnded;

    // Max of the total bar as the last report left it (read on the main thread).
    int64_t TotalBarMax() const { return report.TotalBarMax(); }

    // The run's parts, each handed to the steps that need it.
    RunSettings settings;
    RunReporter report;
    EntryWriting entry;
    TransferState transfer;

    // The steps of a run that work on several parts (each in the file of its concern).
    // Signed updates (trust/SignatureCheck.cpp): the manifest's bytes are checked
    // before anything of them is used, then read (taking transfer.manifestBuffer over).
    enum class ManifestRead { Parsed, Unreadable, Refused };
    ManifestRead ParseSignedManifest(FileSet& entries, File& self, ManifestSeal& seal);
    // Before the manifest transfer: sets up transfer.streamedCheck, or leaves it
    // empty when no signature could be had (ParseSignedManifest then tells why).
    void StartStreamedCheck();
    // Shows why a signed manifest is refused.
    void RefuseManifest(const std::u16string& reason);
    // selfupdate/SelfUpdate.cpp: nothing when the launcher is current, else how the run ends.
    std::optional<RunOutcome> SelfUpdate(File self);
    // run/SpaceCheck.cpp: nothing when the list's files fit on the game folder's
    // volume; else the text shown to say they do not.
    std::optional<std::u16string> NoRoomFor(const FileList& files);
    // fetch/BatchFetch.cpp: brings the list's entries; false after showing why not.
    bool FetchFiles(FileList& files);
    // fetch/ResumableFetch.cpp: a large entry's single-file request, continued after a cut.
    // Asked at each address in turn (ServerAddresses.h).
    bool FetchLargeEntry();
    // fetch/PatchFetch.cpp: the entries of the list whose local content a patch
    // starts from are brought by their patches (those that lie in packs by the
    // store fetch, together) and leave the list; the others, and every entry
    // whose patch failed, stay for their full objects. False when an entry's
    // file could not be put in place (shown; entry.index is that entry) or the
    // run was asked to stop.
    bool FetchPatches(FileList& files);
    enum class PatchOutcome { Placed, FallBack, Failed };
    // The patch that brings this entry from its local content, if one is worth it.
    const PatchRef* PatchFor(const File& file) const;
    // One patch, by a request of its own, from the content of `basePath` (whose
    // MD5 is patch.base) into `target`; the entry is the manifest's.
    PatchOutcome FetchPatch(const File& file, const PatchRef& patch, const std::string& basePath,
                            const std::string& target);

    // Transfer callbacks (libcurl write and header functions; userdata is the worker).
    static size_t ManifestHeader(char* buffer, size_t size, size_t count, void* worker);
    static size_t ManifestWrite(char* buffer, size_t size, size_t count, void* worker);
    static size_t UnpackWrite(char* buffer, size_t size, size_t count, void* worker);
    // UnpackWrite behind the run's speed limit, for a transfer's own callback.
    static size_t LimitedUnpackWrite(char* buffer, size_t size, size_t count, void* worker);
    // fetch/StoreFetch.cpp: the list's entries from entry.index on, from the
    // manifest's store; false after an object no address could give (failedPath
    // names it) or a stop of the unpacking (which showed why).
    bool FetchFromStore(FileList& files, std::u16string& failedPath);
    // run/ManifestChoice.cpp: the manifest the run follows, read and checked: the
    // channel's, or the version it rolls out when this installation is in the
    // share. `digest` receives the SHA-256 of its bytes. Nothing, or how the run ends.
    std::optional<RunOutcome> TakeManifest(FileSet& entries, File& self, Sha256Digest& digest);
    // One manifest (transfer.manifestName) fetched, read and checked.
    std::optional<RunOutcome> TakeOneManifest(FileSet& entries, File& self, Sha256Digest& digest);
    // The server's channel list, for channelsListed; best effort.
    void ListChannels();
    // Called on the worker's thread with the server's channels, when it lists any.
    std::function<void(const std::vector<ChannelInfo>&)> channelsListed;

    // fetch/ManifestFetch.cpp: the manifest (and with public keys its signature,
    // checked as it arrives) from the first address that answers.
    // SignIn: no address gave the manifest, and an answer was a network's sign-in
    // page. ProxyRefused: the proxy asked for credentials and took none it was given.
    enum class ManifestFetched { Fetched, Unreachable, Failed, SignIn, ProxyRefused };
    ManifestFetched FetchManifest();
    // run/ManifestChoice.cpp: the proxy refused the manifest: the window asks the
    // player for its credentials (a few times at most) and the manifest is asked
    // again with them; those the proxy took are kept in the system's store, so
    // that the player types them once. How the last fetch ended.
    ManifestFetched SignInToProxy();

    // Performs a fetch transfer set up with UnpackWrite (unpack/UnpackWrite.cpp).
    // The unpacking starts with it and, when the result is CURLE_OK, has written
    // everything the transfer brought. With fresh false the transfer continues the
    // unpacking where the last one stopped.
    int PerformFetch(CURL* handle, UnpackPipeline::Replay replay = {}, bool fresh = true);
    // The same around bytes that arrive some other way and are handed to
    // UnpackWrite: the unpacking starts, then ends with the transfer's result
    // (a failure to put what was unpacked in place turns it into CURLE_WRITE_ERROR).
    void BeginUnpacking(UnpackPipeline::Replay replay = {}, bool fresh = true);
    int EndUnpacking(int result);
    // The entry being unpacked starts over from its first compressed byte.
    void RestartUnpacking(UnpackPipeline::Replay replay);

protected:
    void Execute() override;

private:
    RunOutcome Run();
    // The closing report after the transfer handle is gone; `end` passes through.
    RunOutcome Closing(RunEnd end, std::u16string reason = {});
    // The run was asked to stop: paused (said so) or its owner going away (no window change).
    RunOutcome StoppedEarly();

    bool usable_ = true;
    std::atomic<bool> pauseRequested_{false};
    RunOutcome outcome_;
};

// Entries larger than this travel alone; batches are sent once their sizes pass BatchSize.
constexpr int64_t LargeFileSize = 9'437'184;

// The fetch order: entries larger than LargeFileSize first.
void PartitionLarge(FileList& files);
// Index of the entry with the greatest time stamp, or -1 for an empty list.
long FindNewest(const FileList& files);
