// Manifest paths come from the server: they may only name files inside the game
// folder, which is also the working folder.
#include "manifest/PathConfinement.h"

#include "install/InstallationFiles.h"
#include "NameCase.h"
#include "Text.h"
#include "unpack/EntryFile.h"

#include <stdexcept>
#include <string_view>

std::string DiskPath(const std::u16string& manifestPath)
{
    std::u16string p = manifestPath;
    for (char16_t& c : p)
        if (c == u'\\')
            c = u'/';
    return Utf16ToUtf8(p);
}

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// False for a path that is absolute, starts at a root or a drive ("\x", "/x",
// "\\server\x", "C:x", "C:\x"), or climbs out through a ".." component.
bool StaysInside(const std::u16string& path)
{
    if (path.empty())
        return true;
    if (IsSeparator(path[0]))
        return false;
    if (path.size() >= 2 && path[1] == u':' &&
        ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')))
        return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        if (end - start == 2 && path[start] == u'.' && path[start + 1] == u'.')
            return false;
        start = end + 1;
    }
    return true;
}

bool EndsWithIgnoringCase(const std::u16string& s, std::string_view suffix)
{
    if (s.size() < suffix.size())
        return false;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
    const size_t at = s.size() - suffix.size();
    for (size_t i = 0; i < suffix.size(); ++i)
        if (lower(s[at + i]) != lower(static_cast<unsigned char>(suffix[i])))
            return false;
    return true;
}

// True for a path whose file would be taken for one of the fetch's temporaries,
// which a later run removes. Only possible where the suffixes are plain names
// (Windows, where names also compare without regard to letter case): elsewhere
// they hold a "\", which no file name of a manifest path does.
bool NamesTemporary(const std::u16string& path)
{
    size_t start = path.size();
    while (start > 0 && !IsSeparator(path[start - 1]))
        --start;
    const std::u16string name = path.substr(start);
    return EndsWithIgnoringCase(name, PartialSuffix) || EndsWithIgnoringCase(name, ReceivedSuffix);
}

} // namespace

std::optional<std::string> WindowsNameRefusal(std::u16string_view path)
{
    static constexpr std::u16string_view Devices[] = {u"CON",  u"PRN",  u"AUX",  u"NUL",  u"COM1", u"COM2",
                                                      u"COM3", u"COM4", u"COM5", u"COM6", u"COM7", u"COM8",
                                                      u"COM9", u"LPT1", u"LPT2", u"LPT3", u"LPT4", u"LPT5",
                                                      u"LPT6", u"LPT7", u"LPT8", u"LPT9"};
    const std::string shown = Utf16ToUtf8(path);
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        const std::u16string_view part = path.substr(start, end - start);
        if (part.find(u':') != std::u16string_view::npos)
            return "The update list names a file with \":\" (another file's data stream on Windows): " + shown;
        if (!part.empty() && (part.back() == u'.' || part.back() == u' ') && part != u"." && part != u"..")
            return "The update list names a file ending in a dot or a space, which Windows drops: " + shown;
        // The device is the part before its first dot, trailing spaces dropped: "nul.txt", "COM1 .log".
        std::u16string_view stem = part.substr(0, part.find(u'.'));
        while (!stem.empty() && stem.back() == u' ')
            stem.remove_suffix(1);
        for (const std::u16string_view device : Devices)
            if (CompareNamesIgnoringCase(stem, device) == 0)
                return "The update list names a device of Windows, not a file: " + shown;
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> PathRefusal(const std::u16string& path)
{
    if (!StaysInside(path))
        return "The update list names a file outside the game folder: " + Utf16ToUtf8(path);
    if (NamesTemporary(path))
        return "The update list names a file the launcher keeps for itself: " + Utf16ToUtf8(path);
#ifdef _WIN32
    if (std::optional<std::string> why = WindowsNameRefusal(path))
        return why;
#endif
    return std::nullopt;
}

namespace {
// The folder part of a path, either separator, without its last separator; empty at the top.
std::u16string_view FolderPart(std::u16string_view path)
{
    size_t end = path.size();
    while (end > 0 && !IsSeparator(path[end - 1]))
        --end;
    return path.substr(0, end == 0 ? 0 : end - 1);
}

bool SameFolder(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (IsSeparator(a[i]) != IsSeparator(b[i]))
            return false;
        if (!IsSeparator(a[i]) && CompareNamesIgnoringCase(a.substr(i, 1), b.substr(i, 1)) != 0)
            return false;
    }
    return true;
}

// A path naming one of the files the launcher keeps beside "data.dat", which
// lies in the folder of the game path.
bool NamesLauncherFile(const std::u16string& path, const std::u16string& gamePath)
{
    const std::u16string_view folder = FolderPart(path);
    const std::u16string_view name = std::u16string_view(path).substr(folder.empty() ? 0 : folder.size() + 1);
    return IsLauncherOwnFile(name) && SameFolder(folder, FolderPart(gamePath));
}
} // namespace

void CheckPathsConfined(const FileSet& entries, const File& self, const std::u16string* gamePath)
{
    auto check = [gamePath](const File& f) {
        if (std::optional<std::string> why = PathRefusal(f.path))
            throw std::runtime_error(*why);
        if (gamePath && NamesLauncherFile(f.path, *gamePath))
            throw std::runtime_error("The update list names a file the launcher keeps for itself: " +
                                     Utf16ToUtf8(f.path));
    };
    check(self);
    for (const File& f : entries)
        check(f);
}
