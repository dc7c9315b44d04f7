#pragma once
// The check: which entries of the work list must be fetched. Quick compares time
// stamps with the one "data.dat" holds, full compares MD5 digests; checker
// threads, one per logical processor, take the entries between them.
#include "manifest/File.h"

#include <cstdint>
#include <functional>

class RunReporter;

// Puts critical entries first, gives every current entry the size 0 and drops
// it, appends the end marker to a list that is left with entries, and sets the
// progress's total to what remains to fetch. Returns at once, changing nothing,
// when `stopped` says so before it starts. With `unfinished` (the last run
// stopped half way) a quick check compares the digest of each entry newer than
// the time stamp instead of taking it as outdated: what that run put in place stays.
void CheckFiles(FileList& files, bool quick, uint64_t localTimestamp, RunReporter& report,
                const std::function<bool()>& stopped, bool unfinished = false);
