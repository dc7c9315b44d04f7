// A file mapped for writing in place (MappedFile::OpenForWriting, Flush); the
// read-only mapping lies beside it.
#include "MappedFile.h"

#include "SysError.h"
#include "WidePath.h"

#include <windows.h>

bool MappedFile::OpenForWriting(const std::string& path, size_t size, std::string& error)
{
    Release();
    if (size == 0) {
        error = "nothing to map";
        return false;
    }
    HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = LastSysError().Message();
        return false;
    }
    // The length first, which takes the file's space on the disk (a file that is not
    // sparse): a full disk shows here as an error, never while the pages are written.
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    HANDLE mapping = sized ? CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr) : nullptr;
    void* p = mapping ? MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0) : nullptr;
    if (!p)
        error = LastSysError().Message();
    // The view keeps the mapping and the file alive on its own.
    if (mapping)
        CloseHandle(mapping);
    if (!p) {
        // A failure leaves the file empty, as it was, for whoever writes it another way.
        LARGE_INTEGER start{};
        SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
    }
    CloseHandle(file);
    if (!p)
        return false;
    data_ = static_cast<unsigned char*>(p);
    size_ = size;
    return true;
}

bool MappedFile::Flush()
{
    // The view's pages to the file; the file's own flush then takes them to the disk.
    return !data_ || FlushViewOfFile(data_, 0);
}
