#pragma once
// The headers every Windows executable starts with: the DOS stub's pointer to the
// PE signature, the file header (machine, link time) and the optional header.
#include <cstdint>
#include <optional>

class ByteSource;

struct PeHeader {
    uint32_t machine = 0;        // 0x8664 for x86-64, 0x14C for x86
    uint32_t linkTime = 0;       // seconds since 1970 (UTC) when the linker wrote the file
    uint32_t optionalMagic = 0;  // 0x10B (PE32) or 0x20B (PE32+)
    uint64_t optionalHeader = 0; // file offset of the optional header
};

constexpr uint32_t PeMachineAmd64 = 0x8664;

// The headers of a PE file; nothing for other files (ELF, text, damaged headers).
std::optional<PeHeader> ReadPeHeader(const ByteSource& src);

// Little-endian numbers of a file; false when they are not all there.
bool ReadLeU16(const ByteSource& src, uint64_t offset, uint32_t& out);
bool ReadLeU32(const ByteSource& src, uint64_t offset, uint32_t& out);
