#pragma once
// Resources carried inside the executable's own file. Linux has no resource
// section, so the table is appended after the ELF image; the loader ignores
// bytes past what the program headers map, so the executable stays valid.
//
// File layout (all integers little-endian):
//
//   [ executable image                      ]  bytes 0 .. base-1, untouched
//   [ entry data, back to back              ]  starts at `base`
//   [ directory: count, then one record each]
//   [ trailer, 40 bytes                     ]  ends at the end of the file
//
// Trailer: u64 base, u64 directory offset, u32 directory length,
//          u32 CRC-32 of the directory, u32 format version, u32 reserved (0),
//          8-byte magic "LRSRCTB\x01".
// Directory: u32 entry count, then per entry:
//          u32 type, u8 kind (0 = integer id, 1 = name), u32 id,
//          u16 name length in bytes + UTF-8 name (kind 1 only),
//          u64 data offset from `base`, u64 data size, u32 CRC-32 of the data.
//
// Anything inconsistent (magic, version, offsets outside the file or outside
// the data region, directory checksum, trailing directory bytes, an entry
// whose data checksum fails) makes the reader treat the file as carrying no
// table, or that entry as absent: an executable with a damaged table behaves
// like one without the resource. The reader never reads past the end of the
// file or of an entry.
#include "FileSystem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Resource types, numbered as on Windows so that ids read the same everywhere.
constexpr uint32_t RT_STRING = 6;
constexpr uint32_t RT_RCDATA = 10;

// An integer id or a name. Names compare without regard to ASCII letter case.
class ResName {
public:
    ResName(uint32_t id) : id_(id) {} // NOLINT: ids read like the platform's MAKEINTRESOURCE
    ResName(std::string name) : isName_(true), name_(std::move(name)) {}
    ResName(const char* name) : ResName(std::string(name)) {}

    // "123" or "#123" is the integer id 123; anything else is a name.
    static std::optional<ResName> Parse(std::string_view text);

    bool IsName() const { return isName_; }
    uint32_t Id() const { return id_; }
    const std::string& Name() const { return name_; }
    std::string ToString() const; // "123" or the name
    bool Matches(const ResName& other) const;

private:
    bool isName_ = false;
    uint32_t id_ = 0;
    std::string name_;
};

struct ResourceEntry {
    uint32_t type = 0;
    ResName name{0u};
    std::string data;
};

// Random access to the bytes of a file or of a buffer.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads exactly len bytes at offset; false when they are not all there.
    virtual bool ReadAt(uint64_t offset, size_t len, char* out) const = 0;
};

class ResourceTable {
public:
    struct DirEntry {
        uint32_t type = 0;
        ResName name{0u};
        uint64_t offset = 0; // from base
        uint64_t size = 0;
        uint32_t crc = 0;
    };

    // Parses the table at the end of src. Without a sound table the result is
    // empty (Present() false) and base is the whole source.
    static ResourceTable Read(const ByteSource& src);

    bool Present() const { return present_; }
    uint64_t Base() const { return base_; }
    const std::vector<DirEntry>& Entries() const { return entries_; }

    const DirEntry* Find(uint32_t type, const ResName& name) const;
    // The entry's bytes, or nothing when it is absent or its data is damaged.
    std::optional<std::string> Load(const ByteSource& src, uint32_t type, const ResName& name) const;
    std::optional<std::string> Load(const ByteSource& src, const DirEntry& e) const;

private:
    bool present_ = false;
    uint64_t base_ = 0;
    std::vector<DirEntry> entries_;
};

class FileSource : public ByteSource {
public:
    explicit FileSource(const std::string& path);
    bool IsOpen() const { return file_.IsOpen(); }
    // Lets the file go before it is replaced: Windows refuses to replace a file
    // that is open, even by this process.
    void Close() { file_.Close(); }
    // Why it did not open.
    SysError Error() const { return error_; }
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, size_t len, char* out) const override;

private:
    mutable OsFile file_;
    SysError error_;
    uint64_t size_ = 0;
};

class BufferSource : public ByteSource {
public:
    explicit BufferSource(std::string_view bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    bool ReadAt(uint64_t offset, size_t len, char* out) const override;

private:
    std::string_view bytes_;
};

// A resource of the given file, or nothing.
std::optional<std::string> FindResourceIn(const std::string& path, uint32_t type, const ResName& name);

// A resource of the running executable (Platform().ExecutablePath()), or nothing.
std::optional<std::string> FindResource(uint32_t type, const ResName& name);
// Whether the running executable carries any resource of that type.
bool HasResourceType(uint32_t type);

// Writes the entries into the file at path, replacing entries of the same type
// and name and keeping the others. The table region is rewritten, never
// stacked. The new file is written beside the old one and renamed over it, so a
// process running the old file is unaffected and a failure leaves the old file
// as it was. Mode bits are kept. Returns false with a message in error.
bool WriteResources(const std::string& path, const std::vector<ResourceEntry>& entries, std::string* error);

// A signed Windows executable (Authenticode) is refused: its signature covers
// the table, so the operator writes the resources first and signs afterwards.
// The table of a signed executable is found in front of its certificate table.

// Same, on a file image in memory (for tools that build an image before writing);
// a signed executable comes back unchanged.
std::string WithResources(std::string_view file, const std::vector<ResourceEntry>& entries);

// CRC-32 (ISO-HDLC, as zip and PNG use it) of the bytes, by zlib.
uint32_t Crc32(std::string_view data);
