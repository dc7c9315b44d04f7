/*
 * Reads little-endian numbers through a ByteSource and uses them to follow a Windows executable
 * from its DOS stub to its file and optional headers.
 */
#include "PeHeader.h"

#include "ResourceTable.h"

bool ReadLeU16(const ByteSource& src, uint64_t offset, uint32_t& out)
{
    unsigned char b[2];
    if (!src.ReadAt(offset, sizeof b, reinterpret_cast<char*>(b)))
        return false;
    out = b[0] | (b[1] << 8);
    return true;
}

bool ReadLeU32(const ByteSource& src, uint64_t offset, uint32_t& out)
{
    unsigned char b[4];
    if (!src.ReadAt(offset, sizeof b, reinterpret_cast<char*>(b)))
        return false;
    // The top byte is widened first, since shifting a value of 0x80 or more by 24 would overflow
    // an int.
    out = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

std::optional<PeHeader> ReadPeHeader(const ByteSource& src)
{
    char mz[2];
    if (!src.ReadAt(0, 2, mz) || mz[0] != 'M' || mz[1] != 'Z')
        return std::nullopt;
    uint32_t peOffset = 0, signature = 0;
    if (!ReadLeU32(src, 0x3C, peOffset) || !ReadLeU32(src, peOffset, signature) || signature != 0x00004550u)
        return std::nullopt;
    // The 20-byte file header follows the 4-byte signature: machine, section
    // count, link time...; the optional header comes after it.
    PeHeader h;
    // Computed in 64 bits, so a huge peOffset cannot wrap. With peOffset 0x80 the file header is
    // at 0x84 and the optional header at 0x98.
    const uint64_t file = uint64_t{peOffset} + 4;
    h.optionalHeader = file + 20;
    if (!ReadLeU16(src, file, h.machine) || !ReadLeU32(src, file + 4, h.linkTime) ||
        !ReadLeU16(src, h.optionalHeader, h.optionalMagic))
        return std::nullopt;
    return h;
}
