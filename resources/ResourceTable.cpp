/*
 * Keeps a table of resources at the end of an executable: entry data, then a directory, then a
 * fixed-size trailer that leads back to both. Reading starts from the trailer, checks the
 * directory and gives its entries, whose data is loaded and checked one at a time. Writing merges
 * the old entries with the new, encodes a fresh table and puts it where the old one began, in
 * memory or through a temporary file renamed over the target. ByteSource lets the same reading
 * code work on a file or a buffer.
 */
#include "ResourceTable.h"

#include "FileSystem.h"
#include "PeSignature.h"
#include "Platform.h"

#include <cstring>
#include <zlib.h>

namespace {

constexpr char kMagic[8] = {'L', 'R', 'S', 'R', 'C', 'T', 'B', '\x01'};
constexpr uint32_t kVersion = 1;
// 40 bytes: the table's base and the directory's offset at 8 each, then directory length,
// directory CRC, version and a zero word at 4 each, then the 8-byte magic.
constexpr size_t kTrailerSize = 8 + 8 + 4 + 4 + 4 + 4 + 8;
// A directory larger than this is not one we wrote; refusing it keeps a
// damaged length from turning into a huge allocation.
constexpr uint64_t kMaxDirectory = 16u << 20;

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void PutU16(std::string& out, uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void PutU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU64(std::string& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads little-endian integers from a buffer; every read checks the bounds
// and a failed read sticks.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool Ok() const { return ok_; }
    bool AtEnd() const { return pos_ == bytes_.size(); }
    // Takes widths up to 8. A failed read gives 0, so a caller can read several fields and test
    // Ok() once afterwards.
    uint64_t Get(int width)
    {
        // pos_ moves on just after a successful check, so it stays within the buffer and the
        // subtraction cannot wrap.
        if (!ok_ || bytes_.size() - pos_ < static_cast<size_t>(width)) {
            ok_ = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < width; ++i)
            v |= static_cast<uint64_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
        pos_ += static_cast<size_t>(width);
        return v;
    }
    // The result is a view into the reader's buffer, so it must be copied if it is to outlive that
    // buffer.
    std::string_view Take(size_t len)
    {
        if (!ok_ || bytes_.size() - pos_ < len) {
            ok_ = false;
            return {};
        }
        std::string_view s = bytes_.substr(pos_, len);
        pos_ += len;
        return s;
    }

private:
    std::string_view bytes_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// The table region (entry data, directory, trailer) for entries whose data is given.
std::string EncodeTable(uint64_t base, const std::vector<ResourceEntry>& entries)
{
    std::string region;
    std::string dir;
    PutU32(dir, static_cast<uint32_t>(entries.size()));
    for (const ResourceEntry& e : entries) {
        // Offsets count from the start of the region, not of the file. With base 1000 and data of
        // 10 and 5 bytes, the entries get offsets 0 and 10 and the directory lands at file offset
        // 1015.
        const uint64_t offset = region.size();
        region += e.data;
        PutU32(dir, e.type);
        dir.push_back(e.name.IsName() ? 1 : 0);
        // The id field is written for named entries too, as 0, because ResourceTable::Read reads
        // it before it looks at the kind.
        PutU32(dir, e.name.IsName() ? 0 : e.name.Id());
        if (e.name.IsName()) {
            // The length has 16 bits; MergeEntries has refused longer names before its callers get
            // here.
            PutU16(dir, static_cast<uint16_t>(e.name.Name().size()));
            dir += e.name.Name();
        }
        PutU64(dir, offset);
        PutU64(dir, e.data.size());
        PutU32(dir, Crc32(e.data));
    }
    const uint64_t dirOffset = base + region.size();
    region += dir;
    // This order is the one ResourceTable::Read takes the fields in, and the magic must come last,
    // as the reader looks for it at the very end.
    PutU64(region, base);
    PutU64(region, dirOffset);
    PutU32(region, static_cast<uint32_t>(dir.size()));
    PutU32(region, Crc32(dir));
    PutU32(region, kVersion);
    PutU32(region, 0);
    region.append(kMagic, sizeof kMagic);
    return region;
}

// Existing entries that the new ones do not replace, in their order, then the new ones.
bool MergeEntries(const ByteSource& src, const ResourceTable& table, const std::vector<ResourceEntry>& added,
                  std::vector<ResourceEntry>& merged)
{
    for (const ResourceTable::DirEntry& e : table.Entries()) {
        bool replaced = false;
        // Names match without regard to ASCII case, so a new "logo" replaces an old "LOGO" of the
        // same type.
        for (const ResourceEntry& a : added)
            replaced = replaced || (a.type == e.type && a.name.Matches(e.name));
        if (replaced)
            continue;
        std::optional<std::string> data = table.Load(src, e);
        if (!data) // damaged entries are dropped rather than carried on
            continue;
        merged.push_back({e.type, e.name, std::move(*data)});
    }
    for (const ResourceEntry& a : added) {
        bool later = false; // the last of duplicate new entries wins
        // Both pointers are into the same vector, so comparing them compares positions. Of A, B, A
        // the first is skipped and the result is B, A.
        for (const ResourceEntry& b : added)
            later = later || (&b > &a && b.type == a.type && b.name.Matches(a.name));
        if (!later)
            merged.push_back(a);
    }
    // On false, merged is already filled, and the callers give up without encoding it.
    for (const ResourceEntry& e : merged)
        if (e.name.IsName() && e.name.Name().size() > 0xFFFF)
            return false;
    return true;
}

std::string RunningExecutablePath()
{
    // The running executable may have been replaced on disk (rebranding,
    // self-update); read the file this process runs.
    std::string path = Platform().ExecutablePath();
    // The running image is read when the platform names the executable's own file; any other path
    // it gives is used as it stands.
    return path == ExecutableFilePath() ? RunningImagePath() : path;
}

} // namespace

// crc32_z takes a size_t length, so long data need not be split into pieces as with crc32's 32-bit
// length.
uint32_t Crc32(std::string_view data)
{
    return static_cast<uint32_t>(
        crc32_z(crc32_z(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// Both "12" and "#12" give the id 12, and "logo" gives a name. "4294967296" gives nothing, being
// one above the largest id, and so does "#logo", as a leading # is accepted for numbers alone.
std::optional<ResName> ResName::Parse(std::string_view text)
{
    std::string_view digits = text;
    if (!digits.empty() && digits[0] == '#')
        digits.remove_prefix(1);
    // At most 10 digits are added up, so the 64-bit sum cannot overflow before it is compared with
    // the largest id.
    if (!digits.empty() && digits.size() <= 10 && digits.find_first_not_of("0123456789") == std::string_view::npos) {
        uint64_t v = 0;
        for (char c : digits)
            v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > UINT32_MAX)
            return std::nullopt;
        return ResName(static_cast<uint32_t>(v));
    }
    if (text.empty() || text.size() > 0xFFFF || text[0] == '#')
        return std::nullopt;
    return ResName(std::string(text));
}

std::string ResName::ToString() const { return isName_ ? name_ : std::to_string(id_); }

// An id and a name do not match even if they look alike: the name "12" is not the id 12. Letters
// outside ASCII must be the same bytes.
bool ResName::Matches(const ResName& other) const
{
    if (isName_ != other.isName_)
        return false;
    if (!isName_)
        return id_ == other.id_;
    if (name_.size() != other.name_.size())
        return false;
    for (size_t i = 0; i < name_.size(); ++i)
        if (AsciiUpper(name_[i]) != AsciiUpper(other.name_[i]))
            return false;
    return true;
}

// Opening writes to error_ while file_ is being initialised, so error_ has to be declared before
// file_ in the class.
FileSource::FileSource(const std::string& path) : file_(OsFile::OpenRead(path, &error_))
{
    if (!file_.IsOpen())
        return;
    const auto info = file_.Info();
    if (!info || info->kind != PathKind::File) {
        // A folder or other non-file opens without a system error, so error_ is left in its
        // default state and the closed file alone tells the caller.
        error_ = info ? SysError{} : file_.Error();
        file_.Close();
        return;
    }
    size_ = info->size;
}

// The range is checked against the size taken at opening. After a false, out may already hold part
// of the bytes.
bool FileSource::ReadAt(uint64_t offset, size_t len, char* out) const
{
    // The offset is compared first, so that size_ - offset cannot wrap.
    if (!file_.IsOpen() || offset > size_ || size_ - offset < len)
        return false;
    while (len > 0) {
        const int64_t r = file_.ReadAt(offset, out, len);
        if (r <= 0) // the file shrank under us
            return false;
        out += r;
        offset += static_cast<uint64_t>(r);
        len -= static_cast<size_t>(r);
    }
    return true;
}

bool BufferSource::ReadAt(uint64_t offset, size_t len, char* out) const
{
    if (offset > bytes_.size() || bytes_.size() - offset < len)
        return false;
    std::memcpy(out, bytes_.data() + offset, len);
    return true;
}

namespace {
// Where the table's trailer ends: the end of the file, or, in a Windows executable
// signed after branding, the start of the certificate table less the zero bytes
// that aligned it.
uint64_t TableEnd(const ByteSource& src)
{
    const std::optional<CertificateTable> certificates = FindCertificateTable(src);
    if (!certificates)
        return src.Size();
    uint64_t end = certificates->offset;
    char last = 0;
    // Alignment to 8 needs at most 7 bytes. The table ends in the magic's last byte, 1, so no byte
    // of it is taken for padding: with the table ending at 1003 and certificates at 1008, five
    // zeros are dropped.
    for (int padding = 0; padding < 7 && end > 0; ++padding) {
        if (!src.ReadAt(end - 1, 1, &last) || last != '\0')
            break;
        --end; // an alignment byte
    }
    return end;
}
} // namespace

ResourceTable ResourceTable::Read(const ByteSource& src)
{
    ResourceTable none;
    const uint64_t size = TableEnd(src);
    // For a file without a usable table the base is the end found above, which is where the
    // writers then place a new one.
    none.base_ = size;
    if (size < kTrailerSize)
        return none;
    char trailer[kTrailerSize];
    if (!src.ReadAt(size - kTrailerSize, kTrailerSize, trailer))
        return none;
    if (std::memcmp(trailer + kTrailerSize - sizeof kMagic, kMagic, sizeof kMagic) != 0)
        return none;
    Reader t(std::string_view(trailer, kTrailerSize));
    const uint64_t base = t.Get(8);
    const uint64_t dirOffset = t.Get(8);
    const uint64_t dirLength = t.Get(4);
    const uint32_t dirCrc = static_cast<uint32_t>(t.Get(4));
    const uint32_t version = static_cast<uint32_t>(t.Get(4));
    if (version != kVersion || dirLength > kMaxDirectory)
        return none;
    // base <= dirOffset, and the directory ends exactly where the trailer starts.
    const uint64_t tableEnd = size - kTrailerSize;
    // The first two tests put the three offsets in order, so the subtraction cannot wrap.
    if (base > dirOffset || dirOffset > tableEnd || tableEnd - dirOffset != dirLength)
        return none;

    // The length has been held to kMaxDirectory above, before this allocation.
    std::string dir(static_cast<size_t>(dirLength), '\0');
    if (!src.ReadAt(dirOffset, dir.size(), dir.data()) || Crc32(dir) != dirCrc)
        return none;

    ResourceTable table;
    table.base_ = base;
    const uint64_t dataLimit = dirOffset - base;
    Reader r(dir);
    const uint64_t count = r.Get(4);
    // The count is not used to reserve memory. One that is too large runs the reader past the
    // directory's end, and the table is refused.
    for (uint64_t i = 0; i < count && r.Ok(); ++i) {
        DirEntry e;
        e.type = static_cast<uint32_t>(r.Get(4));
        const uint64_t kind = r.Get(1);
        const uint32_t id = static_cast<uint32_t>(r.Get(4));
        if (kind == 1) {
            const size_t len = static_cast<size_t>(r.Get(2));
            std::string_view name = r.Take(len);
            // Covers a name of length 0 as well as a Take that failed, since both give an empty
            // view.
            if (name.empty())
                return none;
            e.name = ResName(std::string(name));
        } else if (kind == 0) {
            e.name = ResName(id);
        } else {
            return none;
        }
        e.offset = r.Get(8);
        e.size = r.Get(8);
        e.crc = static_cast<uint32_t>(r.Get(4));
        // One Ok() test is enough for the whole record, because a failed read sticks. The data
        // must lie between the table's base and its directory.
        if (!r.Ok() || e.offset > dataLimit || dataLimit - e.offset < e.size)
            return none;
        table.entries_.push_back(std::move(e));
    }
    // Bytes left over after the last entry mean that count and directory disagree.
    if (!r.Ok() || !r.AtEnd())
        return none;
    table.present_ = true;
    return table;
}

// The pointer leads into this table's own list, so it is good as long as the table is there and
// unchanged; null means no match.
const ResourceTable::DirEntry* ResourceTable::Find(uint32_t type, const ResName& name) const
{
    // The last matching entry wins, as a later write would have replaced the earlier.
    const DirEntry* found = nullptr;
    for (const DirEntry& e : entries_)
        if (e.type == type && e.name.Matches(name))
            found = &e;
    return found;
}

std::optional<std::string> ResourceTable::Load(const ByteSource& src, uint32_t type, const ResName& name) const
{
    const DirEntry* e = Find(type, name);
    if (!e)
        return std::nullopt;
    return Load(src, *e);
}

// src must be the source the table was read from, as the offsets mean nothing in another. Data
// whose CRC differs is reported like data that is missing.
std::optional<std::string> ResourceTable::Load(const ByteSource& src, const DirEntry& e) const
{
    if (e.size > src.Size())
        return std::nullopt;
    std::string data(static_cast<size_t>(e.size), '\0');
    if (!src.ReadAt(base_ + e.offset, data.size(), data.data()) || Crc32(data) != e.crc)
        return std::nullopt;
    return data;
}

std::optional<std::string> FindResourceIn(const std::string& path, uint32_t type, const ResName& name)
{
    FileSource src(path);
    if (!src.IsOpen())
        return std::nullopt;
    // A file without a table reads as one with no entries, so Load finds nothing and no separate
    // test is needed.
    return ResourceTable::Read(src).Load(src, type, name);
}

// Opens the executable and reads its directory anew on each call.
std::optional<std::string> FindResource(uint32_t type, const ResName& name)
{
    return FindResourceIn(RunningExecutablePath(), type, name);
}

// Looks at the directory alone. The entry's data is not read, so a true here does not promise that
// FindResource will succeed.
bool HasResourceType(uint32_t type)
{
    FileSource src(RunningExecutablePath());
    if (!src.IsOpen())
        return false;
    const ResourceTable table = ResourceTable::Read(src);
    for (const auto& e : table.Entries())
        if (e.type == type)
            return true;
    return false;
}

// Hands the file back unchanged when it is signed or a name is too long, so a caller learns of a
// refusal only by comparing the result.
std::string WithResources(std::string_view file, const std::vector<ResourceEntry>& entries)
{
    BufferSource src(file);
    if (FindCertificateTable(src))
        return std::string(file);
    ResourceTable table = ResourceTable::Read(src);
    std::vector<ResourceEntry> merged;
    if (!MergeEntries(src, table, entries, merged))
        return std::string(file);
    // Keeps what lies before the base and drops the old table, so repeated writes do not pile up
    // tables.
    std::string out(file.substr(0, static_cast<size_t>(table.Base())));
    out += EncodeTable(table.Base(), merged);
    return out;
}

// The target stays as it was until the final rename: the new content is built in a file beside it,
// given the old permissions, synced and closed first.
bool WriteResources(const std::string& path, const std::vector<ResourceEntry>& entries, std::string* error)
{
    auto fail = [&](const std::string& what) {
        if (error)
            *error = what;
        return false;
    };
    // Rename replaces the link itself, so work on the file a symbolic link names.
    SysError sysError;
    const std::optional<std::string> resolved = ResolvePath(path, &sysError);
    if (!resolved)
        return fail(path + ": " + sysError.Message());
    const std::string target = *resolved;

    FileSource src(target);
    if (!src.IsOpen())
        return fail(target + ": cannot open for reading (" + src.Error().Message() + ")");
    const std::optional<FileInfo> info = PathInfo(target, &sysError);
    if (!info)
        return fail(target + ": " + sysError.Message());

    if (FindCertificateTable(src))
        return fail(target + ": the executable is signed (Authenticode), and changing its resources would break "
                             "the signature; write them into the unsigned executable and sign it afterwards");
    ResourceTable table = ResourceTable::Read(src);
    // Old entries are loaded into memory here, before the temporary file exists, so a refused name
    // leaves nothing to clean up.
    std::vector<ResourceEntry> merged;
    if (!MergeEntries(src, table, entries, merged))
        return fail("resource name too long");
    const std::string region = EncodeTable(table.Base(), merged);

    std::string tmp;
    OsFile out = OsFile::CreateUnique(FolderOf(target) + "." + FileNameOf(target) + ".rsrc-", tmp, &sysError);
    if (!out.IsOpen())
        return fail(FolderOf(target) + ": cannot create a file beside the executable (" + sysError.Message() + ")");
    // The message is built before this body runs, so failure() reads the error while the file is
    // still open.
    auto abandon = [&](const std::string& what) {
        out.Close();
        RemoveFile(tmp);
        return fail(what);
    };
    auto failure = [&] { return out.Error().Message(); };

    std::string buf(1 << 16, '\0');
    for (uint64_t pos = 0; pos < table.Base();) {
        // Copies the program part in pieces of 64 KiB: a base of 100,000 takes one of 65,536 bytes
        // and one of 34,464.
        size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), table.Base() - pos));
        if (!src.ReadAt(pos, n, buf.data()))
            return abandon(target + ": read failed");
        if (out.Write(buf.data(), n) != n)
            return abandon(tmp + ": write failed (" + failure() + ")");
        pos += n;
    }
    if (out.Write(region.data(), region.size()) != region.size())
        return abandon(tmp + ": write failed (" + failure() + ")");
    if (!out.SetPermissions(info->permissions))
        return abandon(tmp + ": cannot set mode (" + failure() + ")");
    // Synced before the rename, so that the target's name is not moved to content that has yet to
    // reach the disk.
    if (!out.Sync())
        return abandon(tmp + ": sync failed (" + failure() + ")");
    if (!out.Close()) {
        RemoveFile(tmp);
        return fail(tmp + ": close failed");
    }
    // Windows can refuse to replace a file that is still open, so the source is closed before the
    // rename.
    src.Close();
    if (const SysError e = RenameOver(tmp, target)) {
        RemoveFile(tmp);
        return fail(target + ": cannot replace (" + e.Message() + ")");
    }
    return true;
}
