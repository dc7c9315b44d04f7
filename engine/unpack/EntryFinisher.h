#pragma once
// Puts unpacked entries in place on a thread of its own.
//
// Making an entry's file durable and renaming it over its target waits for the
// disk, about a millisecond each here. On the transfer's thread that wait came
// once per entry and, in a batch of small entries, left the decoders without
// work for much of the time. The finisher takes the entries in their order and
// places each as PlaceEntryFile does (synced before the rename, so a crash leaves
// every target whole, old or new). After a failure it places nothing more and
// removes the temporaries of the entries it still holds.
#include "FileSystem.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// Why an entry's temporary did not replace its target.
struct PlacementFailure {
    enum Kind {
        NotOnDisk, // syncing or closing failed: the data did not reach the disk
        NotRenamed // the target refused to be replaced (held open on Windows)
    };
    Kind kind;
    SysError error;
    size_t entry = 0; // the entry's index in the list being fetched
};

// The entry's content is complete and its digests matched: the temporary reaches
// the disk and replaces the target. On failure the temporary is removed.
std::optional<PlacementFailure> PlaceEntryFile(OsFile file, const std::string& tempPath,
                                               const std::string& targetPath);

class EntryFinisher {
public:
    EntryFinisher() = default;
    ~EntryFinisher();
    EntryFinisher(const EntryFinisher&) = delete;
    EntryFinisher& operator=(const EntryFinisher&) = delete;

    // Hands an entry over; it is placed after those handed over before it.
    void Put(OsFile file, std::string tempPath, std::string targetPath, size_t entry);
    // The first failure, once one happened (without waiting for the others).
    std::optional<PlacementFailure> Failure() const;
    // Waits until every entry handed over is placed or dropped, and ends the
    // thread (the next Put starts another). Returns the first failure since the
    // last Wait, and forgets it.
    std::optional<PlacementFailure> Wait();

private:
    struct Entry {
        OsFile file;
        std::string tempPath;
        std::string targetPath;
        size_t index;
    };
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable work_; // the finisher: an entry or the end
    std::condition_variable idle_; // Wait: the queue emptied
    std::deque<Entry> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::optional<PlacementFailure> failure_;
    std::thread thread_;
};
