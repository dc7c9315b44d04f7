// The settings reader takes whatever bytes an executable carries.
#include "Settings.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Settings s;
    if (ParseSettingsResource(bytes, s))
        (void)DataDatPath("/launcher/", s.gamePath);
    SettingsTexts t;
    (void)ParseSettingsTexts(bytes, t);
    return 0;
}
