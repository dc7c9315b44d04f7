/*
 * Checks whether a relative path can go into a manifest, swaps its separators and escapes it for
 * messages. One decoder, Utf8SequenceLength, serves both the validity test and the escaping. The
 * path check goes from single bytes to parts to the whole name and returns the first reason it
 * meets. UTF-8 validity is settled early, because the byte patterns and the UTF-16 conversion
 * further down rely on it.
 */
#include "Names.h"

#include "install/InstallationFiles.h"
#include "manifest/PathConfinement.h"
#include "Text.h"

#include <cstdio>

namespace {

// Length of the UTF-8 sequence at text[i], or 0 when it is malformed.
size_t Utf8SequenceLength(std::string_view text, size_t i)
{
    const auto c = static_cast<unsigned char>(text[i]);
    size_t len;
    char32_t cp;
    if (c < 0x80) return 1;
    // The lead byte's high bits give the length and its low bits start the code point. E2 82 AC
    // has the lead E2, so len is 3 and cp starts at 2; the loop below then makes it 0x82 and
    // 0x20AC.
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return 0;
    // Must come before the loop, which would otherwise read past the end of a text that stops in
    // mid-sequence.
    if (i + len > text.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. C0 AF decodes to
    // 0x2F, below 0x80, so it is refused as overlong.
    static constexpr char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

} // namespace

bool IsValidUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const size_t len = Utf8SequenceLength(text, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string WhyPathCannotBePublished(std::string_view path)
{
    if (path.empty()) return "the name is empty";
    if (!IsValidUtf8(path)) return "the name is not valid UTF-8";
    for (size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        // XML cannot carry most control characters, and tab, CR and LF in an
        // attribute value are read back as blanks.
        if (c < 0x20 || c == 0x7F) return "the name holds a control character";
        if (c == '\\') return "the name holds a backslash, which the manifest uses as its folder separator";
        if (c == '*') return "the name holds \"*\", which separates the names of a batch request";
        // U+0080..U+009F (C1 controls) are encoded as C2 80..C2 9F.
        if (c == 0xC2 && i + 1 < path.size()) {
            const auto d = static_cast<unsigned char>(path[i + 1]);
            if (d >= 0x80 && d <= 0x9F) return "the name holds a control character";
        }
        // U+FFFE and U+FFFF are not XML characters.
        if (c == 0xEF && i + 2 < path.size() && static_cast<unsigned char>(path[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(path[i + 2]) & 0xFE) == 0xBE)
            return "the name holds a character that XML cannot carry";
    }
    if (path.front() == '/') return "the name is absolute";
    size_t start = 0;
    // The <= gives a trailing slash one last, empty part: for "a/" start becomes 2, the size of
    // the path, and the part is refused.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return "the name holds an empty, \".\" or \"..\" part";
        // Only the last part names an object, so folders skip this limit. The 4 is the length of
        // ".bz2": 251 bytes pass, 252 do not.
        if (end == path.size() && part.size() + 4 > MaxObjectNameBytes)
            return "the file name is too long for its object (name and \".bz2\" over 255 bytes)";
        start = end + 1;
    }
    if (path.size() > MaxPathBytes)
        return "the path is longer than " + std::to_string(MaxPathBytes) + " bytes, which the launcher cannot carry";
    // Windows launchers refuse the whole manifest for such a name.
    const std::u16string wide = Utf8ToUtf16(path);
    if (WindowsNameRefusal(wide))
        return "the name holds a \":\", a part ending in a dot or a space, or a device name of Windows (CON, NUL, "
               "COM1...), which Windows launchers refuse";
    // The launcher's own files lie beside "data.dat", at the top for a game at
    // the top; a launcher whose "data.dat" lies there refuses the manifest.
    if (path.find('/') == std::string_view::npos && IsLauncherOwnFile(wide))
        return "the name is one of the launcher's own files beside data.dat (installed.dat, incomplete.dat, "
               "serial*.dat...), which the launcher refuses in a manifest";
    return {};
}

std::string ToManifestSeparators(std::string_view path)
{
    std::string out(path);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

std::string ToDiskSeparators(std::string_view path)
{
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string PrintableName(std::string_view path)
{
    std::string out;
    for (size_t i = 0; i < path.size();) {
        const size_t len = Utf8SequenceLength(path, i);
        const auto c = static_cast<unsigned char>(path[i]);
        // A malformed sequence loses only its first byte to an escape and decoding resumes at the
        // next one, so valid characters after it stay readable.
        if (len == 0 || (len == 1 && (c < 0x20 || c == 0x7F))) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
            ++i;
        } else {
            out.append(path.substr(i, len));
            i += len;
        }
    }
    return out;
}
