#pragma once
// Ids of the string table's texts that the update run and its front ends name.
// The values are the table's (the first language block; the second adds 100),
// and a status line's Tag holds the same id, negated when a path follows it.
enum class TextId : int {
    FontFace = 0,
    CheckingFiles = 1,
    Checking = 2,            // followed by the path being checked
    UpdateFailed = 3,        // "Could not update files": every failed run ends on it
    Downloading = 4,         // followed by the path being downloaded
    Extracting = 5,
    DownloadComplete = 6,    // a run that fetched what was missing
    AllUpToDate = 7,         // a run that found nothing to fetch
    DownloadingList = 8,     // the manifest transfer
    FileProgressCaption = 11,
    TotalProgressCaption = 12,
    FileInUse = 16,          // a target the running game holds open
    PathCaseHint = 17,       // after a name the batch endpoint could not find
};

constexpr int TextIndex(TextId id) { return static_cast<int>(id); }
