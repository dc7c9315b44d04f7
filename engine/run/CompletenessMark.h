#pragma once
// Whether the game folder was left whole by its last run. A run writes the mark
// "incomplete.dat" beside "data.dat" (and makes sure it reached the disk)
// before it changes the first file, and removes it once it brought the folder
// up to date; a run that stopped half way, however it stopped, leaves it. Only
// a folder with a "data.dat" and without the mark is offered to play when the
// update server cannot be reached.
//
// The mark also says what the cut run may have changed: the SHA-256 of the
// manifest it followed and each entry (path and MD5) it set out to write. The
// next run may follow another manifest (a rollback, another channel, a narrowed
// rollout), under which neither the install record nor the time stamps say
// anything of those files: it compares their digests, removes the ones the cut
// run added and its own manifest does not name, and the temporaries beside
// them. A run that finds a mark and is cut again keeps what the mark named, so
// nothing is forgotten until a run completes. A mark that does not say (an
// older launcher's empty one) makes the next run compare every digest.
//
// Text: "incomplete 1", the manifest's SHA-256 in hex, then the entry lines of
// the records (install/RecordFile.h).
#include "manifest/File.h"

#include <optional>
#include <string>
#include <vector>

// What a run that stopped half way may have left changed.
struct CutRun {
    std::optional<Sha256Digest> manifest; // none when the mark does not say
    std::vector<File> touched;            // path and hash of every entry it set out to write
    bool Known() const { return manifest.has_value(); }
};

std::string IncompleteMarkPath(const std::string& launcherFolder, const std::u16string& gamePath);
// The mark a run that stopped half way left; nothing when the folder has none.
std::optional<CutRun> ReadIncompleteMark(const std::string& markPath);
// Writes the mark for a run following `manifest` that will write `toWrite`
// (the end marker is skipped), keeping what an earlier cut run's mark named.
// Throws std::runtime_error when it cannot (nor could the files be written).
void MarkIncomplete(const std::string& markPath, const Sha256Digest& manifest, const FileList& toWrite,
                    const std::optional<CutRun>& earlier);
// Removes the mark, if any.
void MarkComplete(const std::string& markPath);
// A complete run stored "data.dat" and no run started since without finishing.
bool FolderComplete(const std::string& launcherFolder, const std::u16string& gamePath);
