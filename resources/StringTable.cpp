/*
 * Packs numbered strings into resource blocks and finds them again by id. EncodeStringTable and
 * LoadString share the arithmetic id / 16 + 1 for the block and id % 16 for the slot, so both must
 * change together.
 */
#include "StringTable.h"

#include "BuiltinStrings.h"

#include <map>

namespace {
constexpr int kPerBlock = 16;
}

std::vector<ResourceEntry> EncodeStringTable(const std::vector<std::pair<int, std::u16string>>& strings)
{
    std::map<int, std::vector<std::u16string>> blocks;
    for (const auto& [id, text] : strings) {
        if (id < 0 || text.size() > 0xFFFF)
            continue;
        // Id 35 goes to block 3, slot 3. The resize fills the other slots with empty strings,
        // written as zero counts, and a repeated id keeps its last text.
        auto& block = blocks[id / kPerBlock + 1];
        block.resize(kPerBlock);
        block[id % kPerBlock] = text;
    }
    std::vector<ResourceEntry> entries;
    for (const auto& [blockId, texts] : blocks) {
        std::string data;
        for (const std::u16string& s : texts) {
            data.push_back(static_cast<char>(s.size() & 0xFF));
            data.push_back(static_cast<char>(s.size() >> 8));
            for (char16_t c : s) {
                data.push_back(static_cast<char>(c & 0xFF));
                data.push_back(static_cast<char>(c >> 8));
            }
        }
        entries.push_back({RT_STRING, ResName(static_cast<uint32_t>(blockId)), std::move(data)});
    }
    return entries;
}

std::u16string StringFromBlock(std::string_view block, int id)
{
    if (id < 0)
        return {};
    size_t pos = 0;
    // Strings vary in length and have no index, so the ones in front are stepped over by their
    // counts. A count that runs past the block ends the search with an empty string.
    for (int i = 0; i < kPerBlock; ++i) {
        if (block.size() - pos < 2)
            return {};
        size_t n = static_cast<unsigned char>(block[pos]) | (static_cast<size_t>(static_cast<unsigned char>(block[pos + 1])) << 8);
        pos += 2;
        if ((block.size() - pos) / 2 < n)
            return {};
        if (i == id % kPerBlock) {
            std::u16string s;
            s.reserve(n);
            for (size_t k = 0; k < n; ++k)
                s.push_back(static_cast<char16_t>(static_cast<unsigned char>(block[pos + 2 * k]) |
                                                  (static_cast<unsigned char>(block[pos + 2 * k + 1]) << 8)));
            return s;
        }
        pos += 2 * n;
    }
    return {};
}

std::u16string LoadString(int id)
{
    if (id < 0)
        return {};
    if (std::optional<std::string> block = FindResource(RT_STRING, ResName(static_cast<uint32_t>(id / kPerBlock + 1))))
        return StringFromBlock(*block, id);
    // Reached when the block is absent. A table that merely lacks this block yields an empty
    // string, not the built-in text.
    if (!HasResourceType(RT_STRING))
        return BuiltinString(id);
    return {};
}
