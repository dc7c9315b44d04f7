// A small program that reads its own resources the way the launcher does, so
// that tests can check behaviour that needs a real, separate executable: exit
// codes, the running file being replaced, the table surviving in an ELF file.
//   probe settings              load the settings (exit 1 without), print them
//   probe wait-settings         wait for a line on standard input first
//   probe pack                  load image pack 1 (exit 1 when missing or damaged)
//   probe string ID             print string ID
#include "PngPack.h"
#include "Settings.h"
#include "StringTable.h"
#include "Text.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {
void PrintSettings()
{
    LoadSettingsOrExit();
    const Settings& s = GlobalSettings();
    std::printf("%s\n%s\n%s\n%s\n%d\n%d\n%016llx\n", Utf16ToUtf8(s.reservedText).c_str(),
                Utf16ToUtf8(s.baseAddress).c_str(), Utf16ToUtf8(s.shortcutName).c_str(),
                Utf16ToUtf8(s.gamePath).c_str(), s.noShortcut ? 1 : 0, s.spareFlag ? 1 : 0,
                static_cast<unsigned long long>(s.storedTimestamp));
}
} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "settings") {
        PrintSettings();
    } else if (mode == "wait-settings") {
        std::string line;
        std::getline(std::cin, line);
        PrintSettings();
    } else if (mode == "pack") {
        TPngPack pack{ResName(PngPackResourceId)};
        std::printf("%zu\n", pack.Entries().size());
    } else if (mode == "string" && argc > 2) {
        std::printf("%s\n", Utf16ToUtf8(LoadString(std::atoi(argv[2]))).c_str());
    } else {
        return 64;
    }
    return 0;
}
