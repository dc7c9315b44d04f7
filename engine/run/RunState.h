#pragma once
// The parts of an update run's state that its steps hand each other: the entry
// being written and the transfer it arrives by. The run's settings and its
// reporting to the window are parts of their own (run/DownloaderThread.h,
// run/RunReporter.h).
#include "Digest.h"
#include "fetch/AnswerGate.h"
#include "fetch/ServerAddresses.h"
#include "FileSystem.h"
#include "manifest/File.h"
#include "manifest/Manifest.h"
#include "trust/Sha256.h"
#include "trust/Signature.h"
#include "unpack/EntryFinisher.h"

#include <bzlib.h>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

typedef void CURL;
class UnpackPipeline;
class UnpackSink;

// The entry whose bytes are being unpacked and written, and the list it belongs to.
struct EntryWriting {
    EntryWriting();
    ~EntryWriting();
    EntryWriting(const EntryWriting&) = delete;
    EntryWriting& operator=(const EntryWriting&) = delete;

    FileList* list = nullptr;  // the list `index` walks (its end marker included)
    size_t index = 0;          // the entry being written
    OsFile file;               // its open temporary, if any
    std::string tempPath;      // that temporary, beside the target
    std::string targetPath;    // where it goes once its digests matched
    EntryFinisher finisher;    // puts finished entries in place while the transfer goes on
    bz_stream stream{};        // the single-stream decompressor of the serial unpacking
    int lastUnpackResult = 0;  // its last result (BZ_DATA_ERROR_MAGIC: a server message came)
    std::optional<Hasher> md5; // MD5 of what was written of the entry
    Sha256 sha;                // and its SHA-256, checked when the manifest is signed
    bool checkSha256 = false;  // the manifest was signed: SHA-256 must match as well
    bool fetchFailed = false;  // a digest mismatch kept an old file: the folder is not up to date
    bool openNextEntry = false; // the next piece opens `index` although bytes came before
    // A transfer meant for the entries before this index only (a large entry
    // alone): once they are written, the unpacking takes no further byte of it.
    size_t endIndex = static_cast<size_t>(-1);
    bool pastEnd = false;       // the transfer brought bytes after those entries, refused

    const File& Current() const { return (*list)[index]; }
};

// The run's transfers: the handle most of them share, and what came through it.
struct TransferState {
    TransferState();
    ~TransferState();
    TransferState(const TransferState&) = delete;
    TransferState& operator=(const TransferState&) = delete;

    // Cleans up the shared handle, if any.
    void ReleaseHandle();

    CURL* handle = nullptr;      // for the manifest, its signature, the batches and the self entry
    ServerAddresses addresses;   // the base address and the mirrors; the manifest's store
    std::string address;         // of the transfer under way
    // The manifest's place below the address ("files.xml", "channels/beta/rollout.xml");
    // its signature file is this name with ".sig".
    std::string manifestName = "files.xml";
    ManifestRollout rollout;     // what the last manifest read offers
    std::unique_ptr<std::string> manifestBuffer;
    AnswerGate manifestGate;     // the manifest's answer: its status, its size cap, its Retry-After
    std::string refusingProxy;   // the proxy that last asked for credentials (407); "" when none known
    // The first signature with the first key, checked as the manifest arrives.
    std::unique_ptr<StreamedVerification> streamedCheck;
    std::u16string serverMessage; // the last piece of an answer that was not bzip2 data
    // The unpacking on every logical processor, made by the first fetch transfer.
    std::unique_ptr<UnpackSink> unpackSink;
    std::unique_ptr<UnpackPipeline> pipeline;
};
