// Manifest paths come from the server: they may only name files inside the game
// folder, which is also the working folder.
#include "manifest/PathConfinement.h"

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

void CheckPathsConfined(const FileSet& entries, const File& self)
{
    auto check = [](const File& f) {
        if (!StaysInside(f.path))
            throw std::runtime_error("The update list names a file outside the game folder: " + Utf16ToUtf8(f.path));
        if (NamesTemporary(f.path))
            throw std::runtime_error("The update list names a file the launcher keeps for itself: " +
                                     Utf16ToUtf8(f.path));
    };
    check(self);
    for (const File& f : entries)
        check(f);
}
