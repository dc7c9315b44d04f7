#pragma once
// The engine keeps UTF-16 texts; Qt's strings are UTF-16 as well.
#include <QString>
#include <string>

inline QString ToQ(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
inline std::u16string FromQ(const QString& s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}
