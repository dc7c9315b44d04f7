#include "WidePath.h"

#include "Text.h"

#include <windows.h>

std::wstring Wide(std::string_view utf8)
{
    const std::u16string s = Utf8ToUtf16(utf8);
    return std::wstring(s.begin(), s.end());
}

std::string Narrow(std::wstring_view utf16)
{
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

namespace {
// Folders take 12 characters less than MAX_PATH: room for an 8.3 name inside.
constexpr size_t PlainPathLimit = MAX_PATH - 12;
constexpr std::wstring_view LongPrefix = L"\\\\?\\";
constexpr std::wstring_view LongUncPrefix = L"\\\\?\\UNC\\";
} // namespace

std::wstring WidePath(const std::string& path)
{
    std::wstring w = Wide(path);
    for (wchar_t& c : w)
        if (c == L'/')
            c = L'\\';
    if (w.rfind(LongPrefix, 0) == 0)
        return w;
    // A relative path counts with the working folder in front of it.
    DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0 || n - 1 < PlainPathLimit)
        return w;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    full.resize(n);
    // The long form is taken literally: GetFullPathNameW has already resolved
    // "." and ".." and turned every "/" into "\".
    if (full.rfind(L"\\\\", 0) == 0)
        return std::wstring(LongUncPrefix) + full.substr(2);
    return std::wstring(LongPrefix) + full;
}

std::string PathFromSystem(std::wstring path)
{
    if (path.rfind(LongUncPrefix, 0) == 0)
        path = L"\\\\" + path.substr(LongUncPrefix.size());
    else if (path.rfind(LongPrefix, 0) == 0)
        path = path.substr(LongPrefix.size());
    for (wchar_t& c : path)
        if (c == L'\\')
            c = L'/';
    return Narrow(path);
}
