#pragma once
// The string table as resources: strings grouped sixteen to a block as on
// Windows. Block n (RT_STRING, id n) holds the strings n*16-16 .. n*16-1, each
// a u16 count of UTF-16 code units followed by the units (little-endian);
// absent strings have count 0.
#include "ResourceTable.h"

#include <string>
#include <utility>
#include <vector>

// The RT_STRING entries that carry these strings.
std::vector<ResourceEntry> EncodeStringTable(const std::vector<std::pair<int, std::u16string>>& strings);

// String id from one block's bytes; empty when the block does not hold it or is short.
std::u16string StringFromBlock(std::string_view block, int id);

// A string of the running executable's table. An executable that carries no
// string table at all (a test binary, a build without the embed step) falls
// back to the built-in strings, so it still has its texts.
std::u16string LoadString(int id);
