#pragma once
// Lossless conversions between the UTF-8 used on disk and in the terminal and the
// UTF-16 texts that the launcher keeps (paths, settings, captions). Invalid input
// becomes U+FFFD; no length limits apply here.
#include <string>
#include <string_view>

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
