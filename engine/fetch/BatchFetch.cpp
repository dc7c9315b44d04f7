// Bringing the listed files from the server: entries larger than LargeFileSize
// one request each, all others in batches from "download.php".
#include "run/DownloaderThread.h"

#include "FileSystem.h"
#include "MainThread.h"
#include "MessageBox.h"
#include "Platform.h"
#include "Text.h"
#include "fetch/TransferSeam.h"
#include "unpack/Unpack.h"

#include <bzlib.h>
#include <curl/curl.h>
#include <set>
#include <stdexcept>

std::string Bz2Compress(const char* source, unsigned int sourceLen, int blockSize100k, int verbosity,
                        int workFactor)
{
    // The bound the bzip2 documentation gives for the compressed size.
    unsigned int destLen = static_cast<unsigned int>(sourceLen * 1.01) + 1 + 600;
    std::string dest(destLen, '\0');
    int rc = BZ2_bzBuffToBuffCompress(dest.data(), &destLen, const_cast<char*>(source), sourceLen, blockSize100k,
                                      verbosity, workFactor);
    if (rc != BZ_OK)
        throw std::runtime_error("BZ2_bzBuffToBuffCompress: " + std::to_string(rc));
    dest.resize(destLen);
    return dest;
}

std::string SingleFileAddressPath(const std::u16string& path)
{
    std::u16string slashed = path;
    for (char16_t& c : slashed)
        if (c == u'\\')
            c = u'/';
    std::string utf8 = ToUtf8(slashed);
    char* escaped = curl_easy_escape(nullptr, utf8.data(), static_cast<int>(utf8.size()));
    if (!escaped)
        throw std::runtime_error("curl_easy_escape failed");
    std::string s = escaped;
    curl_free(escaped);
    // Folders travel as "/", not as "%2F".
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, 3, "%2F") == 0) {
            out += '/';
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<std::string> FoldersOf(const FileList& files)
{
    // Ordered by UTF-16 code units: a folder sorts before every folder inside it.
    std::set<std::u16string> names;
    for (const File& f : files) {
        const std::u16string& p = f.path;
        size_t end = p.find_last_of(u"\\/:");
        if (end == std::u16string::npos)
            continue;
        for (size_t i = 0; i <= end; ++i)
            if (p[i] == u'\\' || p[i] == u'/')
                if (i > 0)
                    names.insert(p.substr(0, i));
    }
    std::vector<std::string> out;
    for (const auto& n : names)
        out.push_back(DiskPath(n));
    return out;
}

bool TDownloaderThread::CreateDirectories(const FileList& files)
{
    for (const std::string& name : FoldersOf(files)) {
        if (IsFolder(name))
            continue;
        if (const SysError err = MakeFolder(name)) {
            MessageBox(Utf8ToUtf16(name), Utf8ToUtf16(std::to_string(err.code)), MsgIcon::None);
            return false;
        }
    }
    return true;
}

namespace {

// Whether the batch's name list ("name.bz2*" each, the last separator dropped
// when sent) must be sent before the next entry joins it.
bool NameListFull(const std::string& names, size_t listed, const File& next)
{
    if (listed >= BatchNames)
        return true;
    const size_t nextName = ToUtf8(next.path).size() + 4;
    return names.size() + nextName > BatchListBytes;
}

// The fetch has failed: the worker's status line says so.
bool FetchFailedStatus(TDownloaderThread& w)
{
    // The process ends after a failed fetch; the handle goes first all the same,
    // so nothing is left behind where the end is only simulated.
    ReleaseTransferHandle();
    w.SetStatus(3);
    w.Report();
    return false;
}

bool FailWithBox(TDownloaderThread& w, const std::u16string& text)
{
    DiscardEntryFile(w);
    w.SetStatusTag(3);
    MessageBox(text, u"Unable to download...", MsgIcon::Error);
    return FetchFailedStatus(w);
}

} // namespace

bool TDownloaderThread::FetchFiles(FileList& files)
{
    TransferGlobals& t = Transfer();
    fetchFailed = false;
    t.serverMessage.clear();

    // A folder that cannot be made stops the fetch: its files could not be written.
    if (!CreateDirectories(files))
        return FetchFailedStatus(*this);
    if (files.empty()) {
        SetStatus(7);
        Report();
        return true;
    }
    std::vector<std::string> folders = FoldersOf(files);
    folders.insert(folders.begin(), std::string());
    std::set<std::string> resumable;
    for (const File& f : files)
        if (f.size > LargeFileSize)
            resumable.insert(ReceivedPath(DiskPath(f.path)));
    RemoveLeftoverPartials(folders, resumable);

    {
        std::u16string game = gamePath;
        for (char16_t& c : game)
            if (c == u'\\')
                c = u'/';
        const std::string gameFolder = FolderOf(Platform().LauncherFolder() + Utf16ToUtf8(game));
        if (!gameFolder.empty() && MakeFolderTree(gameFolder))
            MessageBox(u"Nie utworzono dla run_custom", u"", MsgIcon::Error);
    }

    MainThread().Synchronize([this] {
        if (taskbar && *taskbar)
            (*taskbar)->SetProgressState(TaskbarState::Normal);
    });

    currentList = &files;
    currentEntry = 0;
    received = 0;
    openNextEntry = false;
    // What is fetched: the patch in place of the full object, where one applies.
    for (const File& f : files)
        if (const PatchRef* patch = PatchFor(f))
            total += patch->size - f.size;
    ui.SetTotalPosition(0).SetTotalMax(total);
    Report();
    sampleStart = Platform().PerformanceCounter();

    const std::string base = Utf16ToUtf8(baseAddress);

    // Patches first, each alone; what they could not bring comes as full objects.
    if (!FetchPatches(files, base))
        return FailWithBox(*this, files[currentEntry].path);

    // Large entries, each alone with a handle of its own.
    while (files[currentEntry].size > LargeFileSize) {
        if (!FetchLargeEntry(base))
            return FailWithBox(*this, files[currentEntry].path);
    }

    // Batches of the remaining (small) entries on the run's handle.
    address = base + "download.php";
    curl_easy_reset(t.transferHandle);
    curl_easy_setopt(t.transferHandle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(t.transferHandle, CURLOPT_WRITEFUNCTION, &TDownloaderThread::UnpackWrite);
    curl_easy_setopt(t.transferHandle, CURLOPT_POST, 1L);
    curl_easy_setopt(t.transferHandle, CURLOPT_URL, address.c_str());
    ApplyTransferSetup(t.transferHandle);

    std::string names;
    std::u16string retryPath;
    uint32_t gathered = 0;
    size_t listed = 0;
    const size_t endIndex = files.size() - 1;
    for (size_t i = currentEntry;; ++i) {
        if (i >= endIndex) {
            // A digest mismatch kept the old file: the folder is not up to date.
            if (fetchFailed)
                return FetchFailedStatus(*this);
            SetStatus(6);
            Report();
            return true;
        }
        gathered += static_cast<uint32_t>(static_cast<uint64_t>(files[i].size) & 0xffffffffu);
        names += ToUtf8(files[i].path) + ".bz2*";
        ++listed;
        if (gathered <= BatchSize && i != endIndex - 1 && !NameListFull(names, listed, files[i + 1]))
            continue;

        names.pop_back();
        const std::string packed = Bz2Compress(names.data(), static_cast<unsigned int>(names.size()), 9, 0, 0);
        char* escaped = curl_escape(packed.data(), static_cast<int>(packed.size()));
        const std::string post = std::string("files=") + (escaped ? escaped : "");
        curl_free(escaped);
        curl_easy_setopt(t.transferHandle, CURLOPT_POSTFIELDS, post.c_str());
        const auto rc = static_cast<CURLcode>(PerformFetch(t.transferHandle));
        gathered = 0;
        names.clear();
        listed = 0;

        if (rc == CURLE_OK && currentEntry == i + 1)
            continue;
        if (rc != CURLE_OK && lastUnpackResult == BZ_DATA_ERROR_MAGIC && files[currentEntry].path != retryPath) {
            retryPath = files[currentEntry].path;
            i = currentEntry - 1; // the next batch starts at the refused entry
            continue;
        }

        // The batch failed (or its answer ended inside an entry's stream).
        std::u16string message = t.serverMessage;
        if (message.compare(0, 7, u"Missing") == 0)
            message = message.size() > 12 ? message.substr(8, message.size() - 12) : std::u16string();
        return FailWithBox(*this, message + u"\n" + LangText(texts, 17));
    }
}
