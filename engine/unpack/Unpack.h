#pragma once
// What the fetching steps share with the unpacking write callback: where an
// entry is written while it arrives, and how an unfinished one is dropped.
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
#include "run/DownloaderThread.h"

#include <set>
#include <string>
#include <vector>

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
void DiscardEntryFile(TDownloaderThread& worker);

// Where the first entry of a transfer is written: its path, or, when that is the
// running executable's own file name, the path followed by ".new".
std::string FirstEntryTarget(const File& entry);
// Opens the temporary for `target` as the entry being written (file, tempPath,
// targetPath of the worker); on failure leaves no file open and returns the
// system's error.
SysError OpenEntryFile(TDownloaderThread& worker, const std::string& target);
// The entry's content is complete and its digests matched: the temporary reaches
// the disk and replaces the target. False after a message box saying why not.
bool PutEntryInPlace(TDownloaderThread& worker);

// Removes the temporaries a killed run left in these folders ("" is the working folder),
// and the received bytes of every entry but those in `keep` (paths as ReceivedPath gives them).
void RemoveLeftoverPartials(const std::vector<std::string>& folders, const std::set<std::string>& keep = {});

// The folders (disk form, parents first, without duplicates) that the paths of the list lie in.
std::vector<std::string> FoldersOf(const FileList& files);

// One-buffer bzip2 compression of the batch name list.
std::string Bz2Compress(const char* source, unsigned int sourceLen, int blockSize100k, int verbosity,
                        int workFactor);

// The address part of a large entry's single-file request: escaped UTF-8 with "/" between folders.
std::string SingleFileAddressPath(const std::u16string& path);
