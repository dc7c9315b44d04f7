#pragma once
// What a run does about the changes a cut run left (run/CompletenessMark.h):
// the one place that decides which entries it no longer trusts, which files it
// removes and which temporaries it clears.
#include "install/InstallRecord.h"
#include "run/CompletenessMark.h"

#include <functional>

// Entries the cut run may have written are compared by digest, whatever the
// record and the time stamps say; after a mark that does not say, every entry.
void DistrustTouchedEntries(FileList& files, const CutRun& cut);

// Deletes what the cut run put under paths that `now` (the record being built
// for this run's manifest) does not name, when the file still holds the content
// the cut run wrote; a file it cannot delete is added to `now`, as RemoveDropped
// does. Returns the number of files deleted.
size_t RemoveLeftByCutRun(const CutRun& cut, InstallRecord& now, const std::function<bool()>& stopped);

// Removes the temporaries a killed run can leave beside the entries the cut run
// named; after a mark that does not say, beside every entry of `now` and `old`.
void RemoveCutRunTemporaries(const CutRun& cut, const InstallRecord& now, const std::optional<InstallRecord>& old);
