// The resource table at the end of a file, and the string blocks inside it.
#include "ResourceTable.h"
#include "StringTable.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    BufferSource src(bytes);
    ResourceTable table = ResourceTable::Read(src);
    for (const auto& e : table.Entries()) {
        std::optional<std::string> got = table.Load(src, e);
        if (got && e.type == RT_STRING)
            for (int id = 0; id < 16; ++id)
                (void)StringFromBlock(*got, id);
    }
    (void)WithResources(bytes, {{RT_RCDATA, ResName("Name"), "x"}});
    return 0;
}
