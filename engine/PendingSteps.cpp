// TEMPORARY: stand-ins for the fetch, unpack, self-update and path-confinement
// steps until their own files are in the tree. Each goes as soon as its real
// definition lands.
#include "DownloaderThread.h"
#include "Text.h"

#include <stdexcept>

int TDownloaderThread::SelfUpdate(File) { return 0; }

bool TDownloaderThread::FetchFiles(FileList& files)
{
    if (!files.empty())
        throw std::runtime_error("fetching files is not available yet");
    SetStatus(7);
    Report();
    return true;
}

bool TDownloaderThread::CreateDirectories(const FileList&) { return true; }

size_t TDownloaderThread::UnpackWrite(char*, size_t, size_t, void*) { return 0; }

void CheckPathsConfined(const FileSet&, const File&) {}

std::string DiskPath(const std::u16string& manifestPath)
{
    std::u16string p = manifestPath;
    for (char16_t& c : p)
        if (c == u'\\')
            c = u'/';
    return Utf16ToUtf8(p);
}
