#pragma once
// UTF-8 paths with "/" or "\" to the UTF-16 paths the wide Win32 calls take.
#include <string>
#include <string_view>

std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// "\" between folders; a path too long for the plain form becomes an absolute
// "\\?\" path, which the wide file calls take up to 32,767 characters long.
std::wstring WidePath(const std::string& path);

// A path the system gave back: without a "\\?\" prefix, "/" between folders.
std::string PathFromSystem(std::wstring path);
