/*
 * Holds the conversions behind manifest entries: hash text to digest, time stamp bits to double
 * and back, and UTF-8 to UTF-16 with limits. It also defines the path order that FileSet sorts by.
 * A bad hash throws, while text that is too long is cut and shown to the user.
 */
#include "manifest/File.h"

#include "MessageBox.h"
#include "NameCase.h"
#include "Text.h"

#include <cstring>
#include <stdexcept>

File::File(bool critical, bool once, std::u16string path, const std::u16string& hashText, int64_t size,
           uint64_t timestamp)
    : critical(critical), once(once), path(std::move(path)), hash(ParseHash(hashText, HashRule::Entry)), size(size),
      timestamp(timestamp)
{
}

double File::TimestampValue() const { return BitsToDouble(timestamp); }

double BitsToDouble(uint64_t bits)
{
    // Copying the bytes keeps the bit pattern exact, where a cast would convert the number.
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

uint64_t DoubleToBits(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}


bool FilePathLess::operator()(const File& a, const File& b) const
{
    // Paths that differ only in letter case are equivalent here, so a FileSet keeps the first one
    // inserted and ignores the second.
    return CompareNamesIgnoringCase(a.path, b.path) < 0;
}

namespace {
int HexValue(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        c = static_cast<char16_t>(c + 0x20);
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

[[noreturn]] void InvalidHash(const std::u16string& text)
{
    throw std::runtime_error("Invalid hash: " + Utf16ToUtf8(text));
}
} // namespace

Digest ParseHash(const std::u16string& text, HashRule rule)
{
    // The Entry rule accepts longer text and ignores what follows the first 32 characters; Self
    // demands exactly 32. The minimum keeps the loop's highest index, 31, in range.
    if (text.size() < 32 || (rule == HashRule::Self && text.size() != 32))
        InvalidHash(text);
    Digest d{};
    for (size_t i = 0; i < 16; ++i) {
        int hi = HexValue(text[2 * i]);
        int lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            InvalidHash(text);
        // The first digit is the high half: "a3" gives 10 * 16 + 3 = 163.
        d[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return d;
}

namespace {
constexpr size_t kMaxUtf16Units = 8191;
constexpr size_t kMaxUtf8Bytes = 4095;

void TooLong(const std::u16string& value)
{
    MessageBox(u"Too long: \"" + value + u"\"", u"Warning", MsgIcon::Warning);
}
} // namespace

std::u16string Utf8ToUtf16Truncated(std::string_view utf8)
{
    std::u16string out = Utf8ToUtf16(utf8);
    // Text of exactly 8191 units already brings up the box, although it fits.
    if (out.size() >= kMaxUtf16Units) {
        TooLong(out);
        size_t cut = kMaxUtf16Units;
        // Never leave half of a surrogate pair behind.
        if (out[cut - 1] >= 0xD800 && out[cut - 1] <= 0xDBFF)
            --cut;
        out.resize(cut);
    }
    return out;
}

std::string Utf16ToUtf8Truncated(const std::u16string& utf16)
{
    std::string out = Utf16ToUtf8(utf16);
    if (out.size() >= kMaxUtf8Bytes) {
        TooLong(utf16);
        if (out.size() > kMaxUtf8Bytes) {
            // out[cut] is the first byte to be dropped. If a three-byte character fills bytes 4094
            // to 4096, byte 4095 is a continuation, so the cut moves to 4094 and the whole
            // character goes.
            size_t cut = kMaxUtf8Bytes;
            // Step back over continuation bytes to the start of the cut character.
            while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
                --cut;
            out.resize(cut);
        }
    }
    return out;
}
