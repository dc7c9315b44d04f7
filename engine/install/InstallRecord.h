#pragma once
// "installed.dat": what the last complete run installed. It holds the SHA-256
// of the manifest that run followed and, for each of its entries, the path and
// the MD5 of the content put there. Two uses rest on it:
// - The quick check goes by the record where it has one: an entry the same as
//   recorded is current (that run made sure of its content), whatever its time
//   stamp; one that is not in the record, or names another content, has its
//   file's digest compared. A rollback, a change of channel or a narrowed
//   rollout bring entries whose time stamps say nothing of what changed: older
//   ones, which time stamps alone would miss, and re-stamped ones, which they
//   would fetch again.
// - What the record names and the new manifest no longer does was put there by
//   this launcher and removed by the publisher: it is deleted at the end of a
//   run that brought the folder up to date (RemoveDropped). Nothing the record
//   does not name is ever deleted, so a folder without a record loses nothing.
//
// The file is text: "installed 1", the manifest's SHA-256 in hex, then one line
// per entry, the MD5 in hex, a space and the path in UTF-8. A record that does
// not read as one counts as none.
#include "manifest/File.h"

#include <functional>
#include <optional>
#include <string>

struct InstallRecord {
    Sha256Digest manifest{}; // of the manifest's bytes as they came
    FileSet entries;         // path and hash only
};

std::string InstallRecordPath(const std::string& launcherFolder, const std::u16string& gamePath);
std::optional<InstallRecord> ReadInstallRecord(const std::string& path);
// Only the manifest's digest, from the record's head: a run of the same version
// needs nothing more of a record that may name a hundred thousand files.
std::optional<Sha256Digest> RecordedManifest(const std::string& path);
// Throws std::runtime_error when it cannot be written.
void WriteInstallRecord(const std::string& path, const InstallRecord& record);

// The record of a manifest's entries (their paths and hashes) and of its self
// entry: the launcher's own file is this launcher's, never a file the publisher
// removed, even where an older manifest listed it as a plain entry.
InstallRecord RecordOf(const Sha256Digest& manifest, const FileList& files, const File& self);

// Sets each entry's sinceRecord: Same when the record holds it as it is, else Changed.
void MarkChangedSinceRecord(FileList& files, const InstallRecord& record);

// Deletes the files the old record names and `now` does not, when each still
// holds the content the record names: a file the player changed since is the
// player's, and stays. The running launcher's own file is never deleted.
// Folders this leaves empty go too, up to the game
// folder. Entries whose file could not be deleted are added to `now`, so that
// the next run tries again. `stopped` ends the removal early. Returns the
// number of files deleted.
size_t RemoveDropped(const InstallRecord& old, InstallRecord& now, const std::function<bool()>& stopped);
