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

// Resource id of the pack (RT_RCDATA).
constexpr uint32_t PngPackResourceId = 1;
