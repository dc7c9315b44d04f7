// What the file system offers built from its simpler calls, alike on every system.
#include "FileSystem.h"

OsFile::OsFile(OsFile&& other) noexcept : handle_(other.handle_), error_(other.error_) { other.handle_ = Closed; }

OsFile& OsFile::operator=(OsFile&& other) noexcept
{
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        error_ = other.error_;
        other.handle_ = Closed;
    }
    return *this;
}

// A failure to close here has no one left to report to.
OsFile::~OsFile() { Close(); }

bool IsFolder(const std::string& path)
{
    auto info = PathInfo(path);
    return info && info->kind == PathKind::Folder;
}

SysError MakeFolderTree(const std::string& path)
{
    // Each prefix that ends before a separator, then the whole path; a root or a
    // drive ("/", "C:") is there already.
    for (size_t end = path.find_first_not_of("/\\"); end != std::string::npos && end <= path.size();) {
        end = path.find_first_of("/\\", end);
        const std::string folder = path.substr(0, end);
        if (!IsFolder(folder)) {
            // Another process may have made it meanwhile.
            if (const SysError e = MakeFolder(folder); e && !IsFolder(folder))
                return e;
        }
        if (end == std::string::npos)
            break;
        end = path.find_first_not_of("/\\", end);
    }
    return {};
}
