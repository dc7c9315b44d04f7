#pragma once
// The skin's image pack: complete PNG datastreams followed by an index of
// 12-byte records, scrambled with its own SHA-1 digest, which trails it.
// A missing or damaged pack ends the process with exit status 1: the launcher
// never runs with a damaged or altered skin. No GUI toolkit here; GetImage
// hands back the PNG datastream for the caller to decode.
#include "ResourceTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct TEntry {
    int32_t id = 0;
    uint32_t reserved = 0;
    int32_t offset = 0;
};

// The scale a picture was drawn at, in hundredths, as its entry's reserved
// word carries it: a mark in the upper half and the hundredths below it (150
// for a picture drawn at one and a half times the form's size). Any other
// reserved word (0, or what an older producer wrote there) is a picture at the
// form's own size, 100.
constexpr uint32_t kScaleMark = 0x5343'0000u;
constexpr uint32_t ScaleWord(int percent) { return kScaleMark | (static_cast<uint32_t>(percent) & 0xffffu); }
int ScaleOf(const TEntry& entry);

// A picture of the pack and the scale it was drawn at.
struct ScaledPicture {
    std::string_view png;
    int percent = 100;
};

class TPngPack {
public:
    // Loads the RT_RCDATA resource name of the running executable, or nothing when name is empty.
    explicit TPngPack(const std::optional<ResName>& name = std::nullopt);

    // Replaces the content with the pack resource name; nothing at all when name is empty.
    // Returns with the pack loaded or ends the process with exit status 1.
    void Load(const std::optional<ResName>& name);
    // Same, from the resource's bytes.
    void LoadFromBuffer(std::string_view resource);
    // Same without ending the process: false (and an empty pack) for a damaged pack.
    bool TryLoadFromBuffer(std::string_view resource);

    // The PNG datastream of the image id (signature through IEND). Throws
    // std::runtime_error("No such image!") when no entry has that id, and
    // std::runtime_error for an image whose chunks leave the body. The view
    // stays valid until the next Load.
    std::string_view GetImage(int32_t id) const;
    // The picture of that id drawn at the scale nearest to `percent` (of two as
    // near, the larger: drawn smaller, a picture loses less than drawn larger).
    // Throws as GetImage.
    ScaledPicture GetImage(int32_t id, int percent) const;

    // In reading order: element 0 is the record that ends the body.
    const std::vector<TEntry>& Entries() const { return entries_; }
    const std::string& Body() const { return body_; }

private:
    std::string body_;
    std::vector<TEntry> entries_;
};

// Length of the PNG datastream at the start of bytes (signature and chunks up
// to and including IEND), or nothing when it is not one or runs past the end.
std::optional<size_t> PngDatastreamLength(std::string_view bytes);

// A pack of these images in this order; the index lists them in the same order
// (the image at offset 0 first), reserved written as 0.
std::string BuildPngPack(const std::vector<std::pair<int32_t, std::string>>& images);

// A pack that also holds pictures of the same ids drawn at other scales. They
// come first, in body and index, so that a reader that knows no scales, which
// takes the record stored last for an id, still finds the picture at the
// form's size.
struct PackPicture {
    int32_t id = 0;
    int percent = 100;
    std::string png;
};
std::string BuildPngPack(const std::vector<PackPicture>& pictures);

// Resource id of the pack (RT_RCDATA).
constexpr uint32_t PngPackResourceId = 1;
