#pragma once
// Which relative paths a manifest can carry. The launcher reads each path as UTF-8
// through a converter that cuts values of 4095 bytes or more, uses "\" as its only
// separator and sends every name to the server inside an XML attribute and a
// "*"-separated list, so publish refuses what would arrive changed or not at all.
#include <string>
#include <string_view>

// Longest relative path (UTF-8 bytes) that survives the launcher's conversions
// unchanged: they cut or warn at 4095 bytes.
inline constexpr size_t MaxPathBytes = 4094;
// The object of a file is its name followed by ".bz2"; most file systems allow
// 255 bytes per name.
inline constexpr size_t MaxObjectNameBytes = 255;

// Empty when `path` (relative, "/" between folders) can be published; otherwise
// the reason, ready to be shown after the path. Names the launcher refuses are
// refused here too (manifest/PathConfinement.h): Windows' device names, ":" and
// trailing dots and spaces everywhere, its own files at the top.
std::string WhyPathCannotBePublished(std::string_view path);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view text);

// "a/b/c" <-> "a\b\c": the manifest's separator and the disk's.
std::string ToManifestSeparators(std::string_view path);
std::string ToDiskSeparators(std::string_view path);

// Shows a name in a message: control bytes and invalid UTF-8 escaped as \xNN.
std::string PrintableName(std::string_view path);
