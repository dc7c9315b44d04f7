#include "run/CutRunRepair.h"

#include "FileSystem.h"
#include "manifest/PathConfinement.h"
#include "unpack/EntryFile.h"

void DistrustTouchedEntries(FileList& files, const CutRun& cut)
{
    FileSet touched(cut.touched.begin(), cut.touched.end());
    for (File& f : files)
        if (!cut.Known() || touched.count(f))
            f.sinceRecord = File::SinceRecord::Changed;
}

size_t RemoveLeftByCutRun(const CutRun& cut, InstallRecord& now, const std::function<bool()>& stopped)
{
    // One entry at a time: the mark may name a path twice, with the contents of two cut runs.
    size_t removed = 0;
    for (const File& entry : cut.touched) {
        if (stopped())
            break;
        InstallRecord written;
        written.entries.insert(entry);
        removed += RemoveDropped(written, now, stopped);
    }
    return removed;
}

namespace {
void RemoveTemporariesBeside(const std::u16string& manifestPath)
{
    // A path the manifest check refused was never written, nor is anything beside it touched.
    if (PathRefusal(manifestPath))
        return;
    const std::string target = DiskPath(manifestPath);
    for (const std::string& temp : {PartialPath(target), ReceivedPath(target)})
        if (const auto info = PathInfo(temp); info && info->kind == PathKind::File)
            RemoveFile(temp);
}
} // namespace

void RemoveCutRunTemporaries(const CutRun& cut, const InstallRecord& now, const std::optional<InstallRecord>& old)
{
    for (const File& f : cut.touched)
        RemoveTemporariesBeside(f.path);
    if (cut.Known())
        return;
    for (const File& f : now.entries)
        RemoveTemporariesBeside(f.path);
    if (old)
        for (const File& f : old->entries)
            RemoveTemporariesBeside(f.path);
}
