#include "PeSignature.h"

#include "ResourceTable.h"

namespace {
bool ReadU16(const ByteSource& src, uint64_t offset, uint32_t& out)
{
    unsigned char b[2];
    if (!src.ReadAt(offset, sizeof b, reinterpret_cast<char*>(b)))
        return false;
    out = b[0] | (b[1] << 8);
    return true;
}

bool ReadU32(const ByteSource& src, uint64_t offset, uint32_t& out)
{
    unsigned char b[4];
    if (!src.ReadAt(offset, sizeof b, reinterpret_cast<char*>(b)))
        return false;
    out = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

constexpr uint32_t kSecurityDirectory = 4; // IMAGE_DIRECTORY_ENTRY_SECURITY
} // namespace

std::optional<CertificateTable> FindCertificateTable(const ByteSource& src)
{
    char mz[2];
    if (!src.ReadAt(0, 2, mz) || mz[0] != 'M' || mz[1] != 'Z')
        return std::nullopt;
    uint32_t peOffset = 0, signature = 0, magic = 0;
    if (!ReadU32(src, 0x3C, peOffset) || !ReadU32(src, peOffset, signature) || signature != 0x00004550u)
        return std::nullopt;
    // The optional header follows the 4-byte signature and the 20-byte file header;
    // its data directories start at 96 (PE32) or 112 (PE32+), after their count.
    const uint64_t optional = uint64_t{peOffset} + 24;
    if (!ReadU16(src, optional, magic))
        return std::nullopt;
    uint64_t directories;
    if (magic == 0x10B)
        directories = optional + 96;
    else if (magic == 0x20B)
        directories = optional + 112;
    else
        return std::nullopt;
    uint32_t count = 0, offset = 0, size = 0;
    if (!ReadU32(src, directories - 4, count) || count <= kSecurityDirectory)
        return std::nullopt;
    if (!ReadU32(src, directories + 8 * kSecurityDirectory, offset) ||
        !ReadU32(src, directories + 8 * kSecurityDirectory + 4, size))
        return std::nullopt;
    if (offset == 0 || size == 0 || offset > src.Size() || src.Size() - offset != size)
        return std::nullopt;
    return CertificateTable{offset, size};
}
