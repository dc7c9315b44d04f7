/*
 * Reads a whole file into a string, and replaces a whole file by writing a new one beside it and
 * renaming that over the old. Both report failure through an optional error text and leave it
 * untouched on success.
 */
#include "FileBytes.h"

#include "FileSystem.h"
#include "Platform.h"

std::optional<std::string> ReadFileContent(const std::string& path, std::string* error)
{
    auto fail = [&](const std::string& why) -> std::optional<std::string> {
        if (error)
            *error = path + ": " + why;
        return std::nullopt;
    };
    SysError openError;
    OsFile file = OsFile::OpenRead(path, &openError);
    if (!file.IsOpen())
        return fail(openError.Message());
    const std::optional<FileInfo> info = file.Info();
    if (!info)
        return fail(file.Error().Message());
    // Opening may succeed for something other than a regular file, so the kind is checked on the
    // open file before reading.
    if (info->kind != PathKind::File)
        return fail(info->kind == PathKind::Folder ? "Is a directory" : "Invalid argument");
    std::string out;
    char buf[65536];
    // A read may return less than the buffer holds, so the loop goes on until it gets 0 bytes.
    for (;;) {
        const int64_t n = file.Read(buf, sizeof buf);
        if (n < 0)
            return fail(file.Error().Message());
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

bool ReplaceFileContent(const std::string& path, const std::string& bytes, std::string* error)
{
    auto fail = [&](const std::string& what, const SysError& e) {
        if (error)
            *error = what + ": " + e.Message();
        return false;
    };
    std::string folder = FolderOf(path);
    std::string tmp;
    SysError createError;
    // The temporary file is made in the target's own folder, which keeps the final rename within
    // one folder.
    OsFile file = OsFile::CreateUnique(folder + "." + FileNameOf(path) + ".tmp-", tmp, &createError);
    if (!file.IsOpen())
        return fail(folder.empty() ? std::string(".") : folder, createError);
    if (file.Write(bytes.data(), bytes.size()) != bytes.size() || !file.SetPermissions(0644) || !file.Sync()) {
        // The error is copied before closing and removing the temporary file.
        const SysError e = file.Error();
        file.Close();
        RemoveFile(tmp);
        return fail(path, e);
    }
    if (!file.Close()) {
        RemoveFile(tmp);
        return fail(path, file.Error());
    }
    if (const SysError e = RenameOver(tmp, path)) {
        RemoveFile(tmp);
        return fail(path, e);
    }
    return true;
}
