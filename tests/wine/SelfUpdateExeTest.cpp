// The self-update on Windows, end to end under Wine: a small launcher built twice
// with different markers (tests/selfupdate/Probe.cpp) finds the second build on
// the loopback server, writes update.bat and hands over to Wine's cmd.exe, which
// swaps the executables and starts the new one. The launcher's folder holds what
// cmd.exe reads specially (blanks, "&", "%") and letters beyond ASCII; its file
// name holds the first three. Letters beyond ASCII in the script itself are left to
// BatchScriptTest: Wine's cmd.exe decodes a batch file's lines in the OEM code page
// even after "chcp 65001" (Windows' own cmd.exe takes the new code page).
#include "TestPublish.h"
#include "TestServer.h"
#include "WineProcess.h"
#include "WineTest.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

class SelfUpdateExe : public WineTest {
protected:
    ScratchFolder scratch{"selfupdate-exe"};
    ScratchFolder served{"selfupdate-exe-served"};
};

TEST_F(SelfUpdateExe, SwapsAndStartsTheNewBuildUnderCmdInAHostileFolder)
{
    namespace fs = std::filesystem;
    const std::string folder = scratch / "Mein Spiel & Co %PATH% 100% Grüße 名前/";
    const std::string name = "Spiel & 100% Co.exe";
    const std::string v2 = ReadFileBytes(bin + "/selfupdate_probe_v2.exe");
    WriteFileBytes(folder + name, ReadFileBytes(bin + "/selfupdate_probe_v1.exe"));
    TestServer server(served.Path());
    WriteFileBytes(folder + "probe.cfg", server.BaseAddress() + "\n");
    PublishedFile self{.path = name, .content = v2};
    Publish(served.Path(), {{.path = "game.txt", .content = "G"}}, &self);

    ProgramResult old = RunWine(folder + name, {}, folder);
    EXPECT_EQ(old.code, 0) << old.out << old.err;
    EXPECT_EQ(ReadFileBytes(folder + "marker-1"), "tag=-4 handover=1\n");

    // The script waits about two seconds before the swap; wait generously. The
    // new build makes its marker before it writes the line: the line is awaited.
    auto marked = [&] {
        return fs::exists(folder + "marker-2") && ReadFileBytes(folder + "marker-2").ends_with("\n");
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while ((!marked() || fs::exists(folder + "update.bat")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

    if (!fs::exists(folder + "marker-2")) {
        std::string listing;
        for (const auto& e : fs::directory_iterator(fs::path(std::u8string(folder.begin(), folder.end()))))
            listing += reinterpret_cast<const char*>(e.path().filename().u8string().c_str()) + std::string("\n");
        const bool script = fs::exists(folder + "update.bat");
        FAIL() << "the new build never ran; the folder holds:\n"
               << listing << (script ? "update.bat:\n" + ReadFileBytes(folder + "update.bat") : std::string());
    }
    EXPECT_EQ(ReadFileBytes(folder + "marker-2"), "tag=6 handover=0\n");
    EXPECT_EQ(ReadFileBytes(folder + name), v2);
    EXPECT_FALSE(fs::exists(folder + name + ".new"));
    EXPECT_FALSE(fs::exists(folder + "update.bat"));
    EXPECT_EQ(ReadFileBytes(folder + "game.txt"), "G");
    // The new build downloaded nothing of itself: it was current.
    EXPECT_EQ(server.Count("GET", name + ".bz2"), 1u);
}

} // namespace
