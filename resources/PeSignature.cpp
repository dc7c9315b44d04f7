/*
 * Finds the certificate table of a signed executable by way of its optional header's data
 * directories.
 */
#include "PeSignature.h"

#include "PeHeader.h"
#include "ResourceTable.h"

namespace {
constexpr uint32_t kSecurityDirectory = 4; // IMAGE_DIRECTORY_ENTRY_SECURITY
} // namespace

std::optional<CertificateTable> FindCertificateTable(const ByteSource& src)
{
    const std::optional<PeHeader> header = ReadPeHeader(src);
    if (!header)
        return std::nullopt;
    // The data directories start at 96 (PE32) or 112 (PE32+) into the optional
    // header, after their count.
    const uint64_t optional = header->optionalHeader;
    const uint32_t magic = header->optionalMagic;
    uint64_t directories;
    if (magic == 0x10B)
        directories = optional + 96;
    else if (magic == 0x20B)
        directories = optional + 112;
    else
        return std::nullopt;
    uint32_t count = 0, offset = 0, size = 0;
    // With a count of 4 or less the directory list ends before index 4.
    if (!ReadLeU32(src, directories - 4, count) || count <= kSecurityDirectory)
        return std::nullopt;
    // A directory is 8 bytes, offset then size, so in PE32+ these lie at 144 and 148 into the
    // optional header.
    if (!ReadLeU32(src, directories + 8 * kSecurityDirectory, offset) ||
        !ReadLeU32(src, directories + 8 * kSecurityDirectory + 4, size))
        return std::nullopt;
    // The offset is compared with the size first, so the subtraction cannot wrap.
    if (offset == 0 || size == 0 || offset > src.Size() || src.Size() - offset != size)
        return std::nullopt;
    return CertificateTable{offset, size};
}
