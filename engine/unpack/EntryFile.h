#pragma once
// Where an entry is written while it arrives, and how an unfinished one is dropped.
//
// An entry is unpacked into a temporary file beside its target, named after the
// target with PartialSuffix appended ("game/data.pak" -> "game/data.pak\partial"),
// and renamed over the target only once its stream has ended and its digest
// matched. A manifest path can never name such a file: manifest paths reach the
// disk with every "\" turned into a folder separator, so no file the manifest
// describes has a "\" in its name. On Windows "\" is itself the separator, so the
// suffixes there are plain names, and the manifest check refuses paths ending in
// them (CheckPathsConfined). A killed run therefore leaves at most these
// temporaries, which the next fetch removes (RemoveLeftoverPartials).
#include "FileSystem.h"
#include "manifest/File.h"
#include "run/Controls.h"

#include <set>
#include <string>
#include <vector>

struct EntryWriting;
struct PlacementFailure;

// The compressed bytes of a large entry received so far (ReceivedSuffix), kept
// beside its target until the file is in place, so that a cut transfer goes on
// where it stopped.
#ifdef _WIN32
constexpr const char PartialSuffix[] = ".launcher-partial";
constexpr const char ReceivedSuffix[] = ".launcher-received";
#else
constexpr const char PartialSuffix[] = "\\partial";
constexpr const char ReceivedSuffix[] = "\\received";
#endif

std::string PartialPath(const std::string& target);
std::string ReceivedPath(const std::string& target);

// Closes the entry being written, if any, and removes its temporary.
void DiscardEntryFile(EntryWriting& entry);

// Where the first entry of a transfer is written: its path, or, when that is the
// running executable's own file name, the path followed by ".new".
std::string FirstEntryTarget(const File& entry);
// Opens the temporary for `target` as the entry being written (file, tempPath,
// targetPath); on failure leaves no file open and returns the system's error.
SysError OpenEntryFile(EntryWriting& entry, const std::string& target);
// The entry's content is complete and its digests matched: the temporary reaches
// the disk and replaces the target. False after a message box saying why not.
bool PutEntryInPlace(EntryWriting& entry, const TextList* texts);
// An entry could not be put in place: says why, and makes it the current entry again.
void ShowPlacementFailure(EntryWriting& entry, const TextList* texts, const PlacementFailure& failure);

// Removes the temporaries a killed run left in these folders ("" is the working folder),
// and the received bytes of every entry but those in `keep` (paths as ReceivedPath gives them).
void RemoveLeftoverPartials(const std::vector<std::string>& folders, const std::set<std::string>& keep = {});
