#include "MappedFile.h"

#include "SysError.h"
#include "WidePath.h"

#include <windows.h>

void MappedFile::Release()
{
    if (data_) UnmapViewOfFile(data_);
    data_ = nullptr;
    size_ = 0;
}

bool MappedFile::Open(const std::string& path, std::string& error)
{
    Release();
    // Others may read the file meanwhile but not change it under the view.
    HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = LastSysError().Message();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) {
        error = LastSysError().Message();
        CloseHandle(file);
        return false;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        error = "not a regular file";
        CloseHandle(file);
        return false;
    }
    const uint64_t size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // An empty file cannot be mapped; it maps to no bytes.
    if (size > 0) {
        HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        void* p = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
        if (!p)
            error = LastSysError().Message();
        // The view keeps the mapping and the file alive on its own.
        if (mapping)
            CloseHandle(mapping);
        if (!p) {
            CloseHandle(file);
            return false;
        }
        data_ = static_cast<unsigned char*>(p);
        size_ = static_cast<size_t>(size);
    }
    CloseHandle(file);
    return true;
}
