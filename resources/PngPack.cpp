/*
 * Builds the skin's image pack and reads it back. Building lays out pictures and index, takes the
 * digest of the plain bytes, scrambles them with it and appends it. Loading undoes these steps in
 * reverse, then walks the index from its end to the record with offset 0. GetImage picks a record
 * by id and scale and finds the picture's end from its PNG chunks, since a record holds no length.
 */
#include "PngPack.h"

#include "Digest.h"
#include "Platform.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

constexpr size_t kDigestSize = DigestSize(DigestKind::Sha1);
constexpr size_t kEntrySize = 12;
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool Sha1(std::string_view data, unsigned char out[kDigestSize]) { return ComputeDigest(DigestKind::Sha1, data, out); }

uint32_t LeU32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24);
}

uint32_t BeU32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (static_cast<uint32_t>(u[0]) << 24) | (u[1] << 16) | (u[2] << 8) | u[3];
}

void PutLe32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

} // namespace

// Steps from chunk to chunk. Each takes 12 bytes (length, type, CRC) besides its data; the CRCs
// are not compared.
std::optional<size_t> PngDatastreamLength(std::string_view bytes)
{
    if (bytes.size() < sizeof kPngSignature || std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) != 0)
        return std::nullopt;
    size_t pos = sizeof kPngSignature;
    for (;;) {
        if (bytes.size() - pos < 12)
            return std::nullopt;
        const uint64_t length = BeU32(bytes.data() + pos);
        if (length > 0x7FFFFFFFu) // the PNG limit on a chunk's length
            return std::nullopt;
        const bool end = std::memcmp(bytes.data() + pos + 4, "IEND", 4) == 0;
        // pos has not passed the end and 12 bytes are known to be there, so neither subtraction
        // can wrap.
        if (bytes.size() - pos - 12 < length)
            return std::nullopt;
        pos += 12 + static_cast<size_t>(length);
        if (end)
            return pos;
    }
}

TPngPack::TPngPack(const std::optional<ResName>& name) { Load(name); }

void TPngPack::Load(const std::optional<ResName>& name)
{
    if (!name)
        return;
    body_.clear();
    entries_.clear();
    std::optional<std::string> resource = FindResource(RT_RCDATA, *name);
    if (!resource)
        Platform().ExitProcess(1);
    LoadFromBuffer(*resource);
}

void TPngPack::LoadFromBuffer(std::string_view resource)
{
    if (!TryLoadFromBuffer(resource))
        Platform().ExitProcess(1);
}

bool TPngPack::TryLoadFromBuffer(std::string_view resource)
{
    // Cleared first, so that a failure leaves an empty pack. For the same reason resource must not
    // be a view into Body().
    body_.clear();
    entries_.clear();
    if (resource.size() < kDigestSize)
        return false;
    const std::string_view trailer = resource.substr(resource.size() - kDigestSize);
    std::string body(resource.substr(0, resource.size() - kDigestSize));
    // The digest was taken of the plain bytes, so the body is unscrambled before it can be
    // checked.
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(body[i] ^ trailer[i % kDigestSize]);

    unsigned char digest[kDigestSize];
    if (!Sha1(body, digest) || std::memcmp(digest, trailer.data(), kDigestSize) != 0)
        return false;

    // Walk the index backwards from the end of the body to the record of the
    // image at offset 0. A walk that would step before the body, or a record
    // that points outside the images, means the pack was not produced as it
    // should have been, digest or not.
    std::vector<TEntry> entries;
    if (body.size() < kEntrySize)
        return false;
    // Two images of 100 and 50 bytes make a body of 174. The walk starts at 162, reads offset 100,
    // steps to 150, reads offset 0 and stops, which also shows that the images end at 150.
    size_t pos = body.size() - kEntrySize;
    for (;;) {
        TEntry e;
        e.id = static_cast<int32_t>(LeU32(body.data() + pos));
        e.reserved = LeU32(body.data() + pos + 4);
        e.offset = static_cast<int32_t>(LeU32(body.data() + pos + 8));
        entries.push_back(e);
        if (e.offset == 0)
            break;
        // pos is unsigned, and stepping back from less than 12 would wrap to a huge position.
        if (pos < kEntrySize)
            return false;
        pos -= kEntrySize;
    }
    const size_t indexStart = pos;
    // Negative offsets are refused before the cast, which would turn them into large positive
    // ones.
    for (const TEntry& e : entries)
        if (e.offset < 0 || static_cast<size_t>(e.offset) >= indexStart)
            return false;

    body_ = std::move(body);
    entries_ = std::move(entries);
    return true;
}

// A word of 0x53430096 gives 150. A word without the mark, or with the mark and 0 below it, gives
// 100.
int ScaleOf(const TEntry& entry)
{
    const int percent = static_cast<int>(entry.reserved & 0xffffu);
    return (entry.reserved & 0xffff'0000u) == kScaleMark && percent > 0 ? percent : 100;
}

std::string_view TPngPack::GetImage(int32_t id) const { return GetImage(id, 100).png; }

ScaledPicture TPngPack::GetImage(int32_t id, int percent) const
{
    // Element 0 onwards: of two records of one id and scale the one stored later wins.
    const TEntry* best = nullptr;
    for (const TEntry& e : entries_) {
        if (e.id != id)
            continue;
        if (!best) {
            best = &e;
            continue;
        }
        // Wanted 125 with 100 and 150 stored, both are 25 away and 150 is taken. At equal scale
        // neither test holds, so the record met first stays, which is the one stored later.
        const int distance = std::abs(ScaleOf(e) - percent), bestDistance = std::abs(ScaleOf(*best) - percent);
        if (distance < bestDistance || (distance == bestDistance && ScaleOf(e) > ScaleOf(*best)))
            best = &e;
    }
    if (!best)
        throw std::runtime_error("No such image!");
    // The view runs on past this picture to the end of the body; the chunk walk cuts it to length.
    std::string_view rest = std::string_view(body_).substr(static_cast<size_t>(best->offset));
    std::optional<size_t> len = PngDatastreamLength(rest);
    if (!len)
        throw std::runtime_error("Image " + std::to_string(id) + " is not a complete PNG datastream");
    return {rest.substr(0, *len), ScaleOf(*best)};
}

std::string BuildPngPack(const std::vector<std::pair<int32_t, std::string>>& images)
{
    std::vector<PackPicture> pictures;
    for (const auto& [id, png] : images)
        pictures.push_back({id, 100, png});
    return BuildPngPack(pictures);
}

std::string BuildPngPack(const std::vector<PackPicture>& pictures)
{
    // Two passes over pictures put the other scales in front while keeping the given order within
    // each group.
    std::vector<const PackPicture*> order;
    for (const PackPicture& p : pictures)
        if (p.percent != 100)
            order.push_back(&p);
    for (const PackPicture& p : pictures)
        if (p.percent == 100)
            order.push_back(&p);
    std::string body;
    std::string index;
    for (const PackPicture* p : order) {
        const size_t offset = body.size();
        // The reader takes offsets as signed 32-bit numbers, so a larger one would come back
        // negative.
        if (offset > 0x7FFFFFFF)
            throw std::length_error("image pack larger than 2 GiB");
        body += p->png;
        PutLe32(index, static_cast<uint32_t>(p->id));
        // The form's own size keeps the 0 older producers wrote.
        PutLe32(index, p->percent == 100 ? 0 : ScaleWord(p->percent));
        PutLe32(index, static_cast<uint32_t>(offset));
    }
    body += index;
    unsigned char digest[kDigestSize];
    // The index is already appended here, so the digest covers it as well as the pictures.
    if (!Sha1(body, digest))
        throw std::runtime_error("SHA-1 failed");
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(body[i] ^ digest[i % kDigestSize]);
    body.append(reinterpret_cast<const char*>(digest), kDigestSize);
    return body;
}
