#pragma once
// The update worker: one update run on its own thread, from "files.xml" to
// "data.dat". Its members carry the transfer state that the manifest transfer,
// the unpacking, the verification, the fetch and the self-update share.
#include "Digest.h"
#include "unpack/EntryFinisher.h"
#include "manifest/File.h"
#include "FileSystem.h"
#include "manifest/Manifest.h"
#include "run/Progress.h"
#include "trust/Sha256.h"
#include "trust/Signature.h"
#include "Thread.h"
#include "unpack/UnpackPipeline.h"

#include <bzlib.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef void CURL;

// Objects of which one exists per process: one update run at a time uses them.
struct TransferGlobals {
    CURL* transferHandle = nullptr;
    bz_stream strm{};
    std::optional<Hasher> c;        // MD5 state of the entry being unpacked
    Sha256 sha;                     // its SHA-256, checked when the manifest is signed
    std::u16string serverMessage;   // last piece of an answer that was not bzip2 data
};
TransferGlobals& Transfer();
// Cleans up the run's transfer handle, if any. Every way out of a run calls it,
// also those that end the process, so that nothing is left where the end is
// only simulated (tests, the terminal front-end).
void ReleaseTransferHandle();

// Entries larger than this travel alone; batches are sent once their sizes pass BatchSize.
constexpr int64_t LargeFileSize = 9'437'184;
constexpr uint32_t BatchSize = 18'874'368;
// download.php refuses a name list longer than this or with more names, so a
// batch of many small entries is closed before it reaches either bound.
constexpr size_t BatchListBytes = 1'048'576;
constexpr size_t BatchNames = 65'536;

class TDownloaderThread : public TThread {
public:
    TDownloaderThread(bool createSuspended, uint64_t* storedTimestamp, ITaskbar** taskbar,
                      const DownloadSettings& settings);
    ~TDownloaderThread() override;

    // The steps of a run (each in its own file).
    bool ParseManifest(std::string manifest, FileSet& entries, File& self);
    // Signed updates (with publicKeys). ParseSignedManifest takes manifestBuffer over:
    // 1 parsed and signed; 0 not a manifest (shown as ParseManifest shows it);
    // -1 refused (RefuseManifest has run). The others return the reason to refuse, if any.
    int ParseSignedManifest(FileSet& entries, File& self, ManifestSeal& seal);
    std::optional<std::u16string> FetchSignature(std::vector<SignatureBytes>& signatures, std::vector<PublicKey>& keys);
    // Before the manifest transfer: sets up streamedCheck, or leaves it empty when
    // no signature could be had (ParseSignedManifest then tells why).
    void StartStreamedCheck();
    std::optional<std::u16string> CheckSealAndRecord(const ManifestSeal& seal);
    // Shows the reason and ends the process as a failed fetch does.
    void RefuseManifest(const std::u16string& reason);
    int SelfUpdate(File self);
    void CheckFiles(FileList& files, bool quick, uint64_t localTimestamp);
    bool FetchFiles(FileList& files);
    bool CreateDirectories(const FileList& files);

    // Transfer callbacks (libcurl write and header functions; userdata is the worker).
    static size_t ManifestHeader(char* buffer, size_t size, size_t count, void* worker);
    static size_t ManifestWrite(char* buffer, size_t size, size_t count, void* worker);
    static size_t UnpackWrite(char* buffer, size_t size, size_t count, void* worker);
    // Performs a fetch transfer set up with UnpackWrite. The unpacking starts with it and,
    // when the result is CURLE_OK, has written everything the transfer brought.
    // With fresh false the transfer continues the unpacking where the last one stopped.
    int PerformFetch(CURL* handle, UnpackPipeline::Replay replay = {}, bool fresh = true);
    // The entry being unpacked starts over from its first compressed byte.
    void RestartUnpacking(UnpackPipeline::Replay replay);
    // A large entry's single-file request, continued after a cut (LargeEntryFetch.cpp).
    bool FetchLargeEntry(const std::string& base);
    // Patches (PatchFetch.cpp): the entries of the list whose local content a patch
    // starts from are brought by their patches and leave the list; the others, and
    // every entry whose patch failed, stay for their full objects. False when an
    // entry's file could not be put in place (shown; currentEntry is that entry).
    bool FetchPatches(FileList& files, const std::string& base);
    enum class PatchOutcome { Placed, FallBack, Failed };
    // The patch that brings this entry from its local content, if one is worth it.
    const PatchRef* PatchFor(const File& entry) const;
    // One patch from the content of `basePath` (whose MD5 is patch.base) into
    // `target`; the entry is the manifest's.
    PatchOutcome FetchPatch(const File& entry, const PatchRef& patch, const std::string& basePath,
                            const std::string& target, const std::string& base);
    // Step C of the unpacking, also for patches: the bars, size, percent and speed
    // texts after `received` grew, with the current object at `filePosition`.
    void ShowFetchProgress(int64_t filePosition);

    // Synchronize of ApplyUiState, with the pending Tag and visibility changes.
    void Report();
    // Report, with `meanwhile` run on this thread while the window applies it.
    void ReportWhile(const std::function<void()>& meanwhile);
    // Sets the status text to LangText(id) (+ path), the status Tag to id (or -id) with it.
    void SetStatus(int id);
    void SetStatus(int id, const std::u16string& variablePart);
    void SetStatusTag(int tag, const std::u16string& variablePart = {});
    void SetProgressLabelsVisible(bool visible);
    void FailureReport();
    // Another launcher is updating the folder: say so, and change nothing.
    void FolderBusyReport();
    void ClosingSteps();

    // Copied from DownloadSettings.
    std::u16string baseAddress;
    std::u16string gamePath;
    bool fullCheck = false;
    std::vector<std::string> publicKeys; // base64; empty: unsigned updates
    DownloadSettings controls;
    TextList* texts = nullptr;

    ITaskbar** taskbar = nullptr;
    uint64_t* storedTimestamp = nullptr;

    int64_t sampleStart = 0;
    int64_t counterNow = 0;
    int64_t counterFrequency = 1;
    bool buttonsEnabled = false;

    FileList* currentList = nullptr; // the list currentEntry walks
    size_t currentEntry = 0;         // index into *currentList
    int lastUnpackResult = 0;
    OsFile file;                     // open target (a temporary beside it), if any
    std::string tempPath;            // the temporary being written for currentEntry
    std::string targetPath;          // where it goes once its digest matched
    EntryFinisher finisher;          // puts finished entries in place while the transfer goes on
    bool fetchFailed = false;        // a digest mismatch or similar made the fetch fail
    bool signedRun = false;          // the manifest was verified: SHA-256 is checked too
    bool openNextEntry = false;      // the next piece opens currentEntry although received is not 0
    std::string address;
    std::unique_ptr<std::string> manifestBuffer;
    // The first signature with the first key, checked as the manifest arrives.
    std::unique_ptr<StreamedVerification> streamedCheck;
    int64_t received = 0;
    int64_t total = 0;
    int64_t receivedAtSample = 0;
    UiState ui;
    // The unpacking on every logical processor, made by the first fetch transfer.
    std::unique_ptr<UnpackSink> unpackSink;
    std::unique_ptr<UnpackPipeline> pipeline;

    // The terminal front-end never replaces itself: with false the self entry is
    // handed to selfEntrySkipped (on the worker thread) instead of SelfUpdate.
    bool selfUpdateAllowed = true;
    std::function<void(const File& self)> selfEntrySkipped;

    // Max of totalBar as the last report left it (read on the main thread).
    int64_t TotalBarMax() const { return totalBarMax_; }

protected:
    void Execute() override;

private:
    // Pending changes carried with the next report.
    bool pendingTag_ = false;
    int tag_ = 0;
    std::u16string variablePart_;
    bool pendingVisibility_ = false;
    bool labelsVisible_ = false;
    int64_t totalBarMax_ = 0;
};

// The step 14 partition (entries larger than LargeFileSize first) and step 15's newest.
void PartitionLarge(FileList& files);
// Index of the entry with the greatest time stamp, or -1 for an empty list.
long FindNewest(const FileList& files);

// "data.dat": where it lies for a game path, and its writer.
std::string DataFilePath(const std::string& launcherFolder, const std::u16string& gamePath);
void WriteDataFile(const std::string& path, uint64_t timestamp); // throws on failure
// The stored time stamp; 0 when the file is missing or is not 8 bytes long.
uint64_t ReadDataFile(const std::string& path);

// MD5 of a local file in 64 KiB blocks; shows a box (unless quiet) and returns
// false when it cannot be opened.
bool HashFile(const std::string& path, Digest& digest, bool quiet = false);

// Manifest paths may not leave the game folder; throws with a clear message otherwise.
void CheckPathsConfined(const FileSet& entries, const File& self);

// Manifest path ("\" or "/" separators) to the path on disk ("/" separators).
std::string DiskPath(const std::u16string& manifestPath);
