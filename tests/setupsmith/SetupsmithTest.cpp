// setupsmith as an operator runs it on Linux: it refuses what would make a broken
// or unsafe installer and leaves OUT_EXE alone then, and it builds an installer
// with makensis from a branded 64-bit executable whose texts hold NSIS's own
// special characters.
#include "PeHeader.h"
#include "ResourceTable.h"
#include "TestPublish.h"
#include "WineProcess.h"

#include <gtest/gtest.h>

namespace {
// The headers of a Windows executable and nothing else: enough for brandsmith,
// setupsmith and makensis, which carries it as it is.
std::string SmallExecutable(uint16_t machine, uint32_t linkTime)
{
    // Zeros fill whatever is not set below, so the file claims no sections and an optional header
    // of size 0.
    std::string pe(0x200, '\0');
    pe[0] = 'M';
    pe[1] = 'Z';
    pe[0x3C] = 0x40;
    // The explicit length of 4 keeps the two NUL bytes, at which a plain literal would end.
    pe.replace(0x40, 4, std::string("PE\0\0", 4));
    // Stores the low byte first, as PE fields need: put(0x44, 0x8664, 2) writes 64 and then 86.
    auto put = [&](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            pe[at + i] = static_cast<char>(value >> (8 * i));
    };
    // The COFF header follows the signature, with the machine at 0x44 and the link time at 0x48.
    // It is 20 bytes long, so the optional header starts at 0x58, and its magic 0x20B means PE32+.
    put(0x44, machine, 2);
    put(0x48, linkTime, 4);
    put(0x58, 0x20B, 2);
    return pe;
}

// One 16 by 16 picture of 32 bits per pixel, as Windows icons hold them.
std::string SmallIcon()
{
    std::string ico;
    auto u16 = [&](uint32_t v) {
        ico += static_cast<char>(v & 0xFF);
        ico += static_cast<char>(v >> 8 & 0xFF);
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // The mask has one bit per pixel and its rows are padded to 4 bytes, so 16 rows take 64 bytes
    // beside the 1024 of colour.
    const uint32_t pixels = 16 * 16 * 4, mask = 16 * 4;
    u16(0), u16(1), u16(1);                                          // icon directory, one image
    // Width and height are one byte each and share a u16, 0x1010. The image takes 40 + 1024 + 64 =
    // 1128 bytes and starts at 22, after the 6-byte directory and this 16-byte entry.
    u16(16 | 16 << 8), u16(0), u16(1), u16(32), u32(40 + pixels + mask), u32(22); // its entry
    // The height is given as 32 for a picture 16 pixels high, because an icon's bitmap header
    // counts the colour rows and the mask rows together.
    u32(40), u32(16), u32(32), u16(1), u16(32), u32(0), u32(pixels + mask), u32(0), u32(0), u32(0), u32(0);
    ico += std::string(pixels, '\x40') + std::string(mask, '\0');
    return ico;
}

class Setupsmith : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The link time is 2023-11-14 22:13:20 UTC, from which the build test expects its version.
        // If branding fails here, the assertion keeps the test body from running.
        WriteFileBytes(work / "launcher.exe", SmallExecutable(0x8664, 1'700'000'000));
        ASSERT_EQ(Brand(work / "launcher.exe").code, 0);
    }
    ProgramResult Brand(const std::string& exe)
    {
        return RunProgram({BRANDSMITH, exe, "--base-address", "http://127.0.0.1:9/", "--game-path", "game.exe",
                           "--shortcut", "Play: Aurelion"});
    }
    ProgramResult Run(std::vector<std::string> args, std::vector<std::string> env = {})
    {
        // The command is built from the back: first setupsmith goes before its arguments, then
        // "env" and the assignments go before that, as in "env PATH=/nonexistent setupsmith ...".
        // Since env searches the new PATH, SETUPSMITH must be a path with a slash.
        args.insert(args.begin(), SETUPSMITH);
        if (!env.empty()) {
            env.insert(env.begin(), "env");
            args.insert(args.begin(), env.begin(), env.end());
        }
        return RunProgram(args, work.Path());
    }

    ScratchFolder work{"setupsmith"};
};
} // namespace

TEST_F(Setupsmith, RefusesWhatWouldMakeABrokenOrUnsafeInstallerAndLeavesTheOutputAlone)
{
    WriteFileBytes(work / "unbranded.exe", SmallExecutable(0x8664, 1));
    // This one is branded like the good launcher, so that its machine type is what gets it refused
    // and not missing settings.
    WriteFileBytes(work / "x86/launcher.exe", SmallExecutable(0x14C, 1));
    ASSERT_EQ(Brand(work / "x86/launcher.exe").code, 0);
    // The literal is split because the E of ELF is a hex digit and would be read as part of the \x
    // escape.
    WriteFileBytes(work / "elf/launcher.exe", "\x7F" "ELF not a Windows program");
    WriteFileBytes(work / "picture.ico", "\x89PNG not an icon");
    WriteFileBytes(work / "empty.txt", "");
    const std::string launcher = work / "launcher.exe";
    // A case passes when the exit code equals `code` and the error output contains `says`. Missing
    // arguments end with 2, refused values and files with 1.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {"no name", {launcher, "Setup.exe"}, 2, "--name is required"},
        {"no output", {launcher, "--name", "Aurelion"}, 2, "LAUNCHER_EXE OUT_EXE"},
        {"a path for a name", {launcher, "Setup.exe", "--name", "..\\Windows"}, 1, "holds '\\'"},
        {"a drive for a name", {launcher, "Setup.exe", "--name", "C:"}, 1, "holds ':'"},
        {"a device for a name", {launcher, "Setup.exe", "--name", "nul.game"}, 1, "names a device"},
        {"a trailing dot", {launcher, "Setup.exe", "--name", "Aurelion."}, 1, "ends with"},
        {"a line break", {launcher, "Setup.exe", "--name", "Aurelion", "--publisher", "a\nb"}, 1, "control character"},
        {"a relative default folder", {launcher, "Setup.exe", "--name", "Aurelion", "--folder", "Games"}, 1,
         "neither"},
        {"no settings", {work / "unbranded.exe", "Setup.exe", "--name", "Aurelion"}, 1, "brandsmith"},
        {"a Linux program", {work / "elf/launcher.exe", "Setup.exe", "--name", "Aurelion"}, 1, "not a Windows executable"},
        {"a 32-bit program", {work / "x86/launcher.exe", "Setup.exe", "--name", "Aurelion"}, 1, "64-bit"},
        {"no icon", {launcher, "Setup.exe", "--name", "Aurelion", "--icon", "picture.ico"}, 1, "not a Windows icon"},
        {"an empty licence", {launcher, "Setup.exe", "--name", "Aurelion", "--license", "empty.txt"}, 1, "empty"},
        {"no makensis", {launcher, "Setup.exe", "--name", "Aurelion"}, 1, "install Debian's nsis"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, so that one case that spoils the file cannot make the later
        // ones fail as well.
        WriteFileBytes(work / "Setup.exe", "the installer of yesterday");
        // The case's label also works as a switch: under another label the last case would run
        // with the normal PATH and could find makensis.
        const bool hideMakensis = std::string(c.what) == "no makensis";
        ProgramResult r = Run(c.args, hideMakensis ? std::vector<std::string>{"PATH=/nonexistent"}
                                                   : std::vector<std::string>{});
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(ReadFileBytes(work / "Setup.exe"), "the installer of yesterday");
    }
}

TEST_F(Setupsmith, BuildsAnInstallerWhoseTextsMayHoldNsisSpecialCharacters)
{
    WriteFileBytes(work / "game.ico", SmallIcon());
    WriteFileBytes(work / "licence.txt", "Play fair. العب بإنصاف.\n");
    ProgramResult r = Run({work / "launcher.exe", "Aurelion Setup.exe", "--name", "Aurelion $ ${B} Ünd",
                           "--publisher", "Ca$h \"Quoted\" ${NSISDIR}", "--folder", "%LOCALAPPDATA%/Programs/",
                           "--icon", "game.ico", "--license", "licence.txt"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // 1'700'000'000 from SetUp, written as year, month, day and then hour with minute; the 20
    // seconds are dropped.
    EXPECT_NE(r.out.find("version 2023.11.14.2213"), std::string::npos) << r.out;
    FileSource installer(work / "Aurelion Setup.exe");
    const std::optional<PeHeader> header = ReadPeHeader(installer);
    // Stops here when no header could be read, as the next line dereferences the optional.
    ASSERT_TRUE(header);
    EXPECT_EQ(header->machine, PeMachineAmd64); // the stubs that start under a 64-bit-only Wine
}
