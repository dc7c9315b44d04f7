// launcher-cli.exe under Wine, driven as a script would drive it, against the
// loopback update server: its output, exit codes and files must be those of the
// Linux launcher-cli, with Windows' own rules for files held open.
#include "TestCertificates.h"
#include "TestPublish.h"
#include "TestServer.h"
#include "WineProcess.h"
#include "WineTest.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace {
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Where a manifest path ("\" between folders) lands in the game folder.
std::string OnDisk(const std::string& manifestPath)
{
    std::string p = manifestPath;
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

const std::string kDataDatOfTimestamp("\x22\xFF\x1A\x42\x4F\xC8\xDA\x41", 8);

class CliExe : public WineTest {
protected:
    void SetUp() override
    {
        WineTest::SetUp();
        exe = bin + "/launcher-cli.exe";
    }
    ProgramResult Run(std::vector<std::string> args, const std::string& program = {})
    {
        return RunWine(program.empty() ? exe : program, args, scratch.Path());
    }
    std::vector<std::string> Base(const TestServer& s) { return {"--dir", game.Path(), "--base-address", s.BaseAddress()}; }
    std::string exe;
    ScratchFolder scratch{"cli-exe-scratch"};
    ScratchFolder served{"cli-exe-served"};
    ScratchFolder game{"cli-exe-game"};
};

std::vector<PublishedFile> SomeFiles()
{
    std::vector<PublishedFile> files = {{"a.txt", "alpha"}, {"sub dir\\żółw.txt", "turtle"},
                                        {"bin\\big.bin", RandomBytes(300000, 7)}};
    files[1].timestamp = 0x41DAC84F421AFF22ull;
    return files;
}
} // namespace

TEST_F(CliExe, FreshInstallOverHttpThenUpToDateRerunAsksForTheManifestAlone)
{
    const auto files = SomeFiles();
    Publish(served.Path(), files);
    TestServer server(served.Path());

    ProgramResult first = Run(Base(server));
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(Lines(first.out).back(), "Download complete, You may start the game") << first.out;
    EXPECT_NE(first.out.find("Downloading sub dir\\żółw.txt"), std::string::npos) << first.out; // UTF-8 console
    EXPECT_EQ(ReadFileBytes(game / "a.txt"), "alpha");
    EXPECT_EQ(ReadFileBytes(game / "sub dir/żółw.txt"), "turtle");
    EXPECT_EQ(ReadFileBytes(game / "bin/big.bin"), files[2].content);
    EXPECT_EQ(ReadFileBytes(game / "data.dat"), kDataDatOfTimestamp);

    // The rerun names the folder as Windows does: Wine's drive Z: is the root.
    server.ClearRequests();
    std::string windowsDir = "Z:" + game.Path();
    std::replace(windowsDir.begin(), windowsDir.end(), '/', '\\');
    ProgramResult second = Run({"--dir", windowsDir, "--base-address", server.BaseAddress()});
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(Lines(second.out).back(), "All files are up to date, You may start the game") << second.out;
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].path, "files.xml");
}

TEST_F(CliExe, FreshInstallOverHttpsWithTheTestAuthorityInTheRootStore)
{
    const auto files = SomeFiles();
    Publish(served.Path(), files);
    TestCertificateAuthority ca;
    TestServer server(served.Path(), &ca);
    // Schannel trusts what the machine's root store holds: the authority goes
    // there for the run and leaves again. Wine's Schannel does not decide trust
    // itself (WineSmokeTest), so this shows the set-up and the TLS path, not a
    // refusal of an unknown authority.
    const std::string trust = bin + "/win_trust_ca.exe";
    ASSERT_EQ(Run({"add", ca.CaFile()}, trust).code, 0);
    ProgramResult r = Run(Base(server));
    EXPECT_EQ(Run({"remove", ca.CaFile()}, trust).code, 0);
    EXPECT_EQ(r.code, 0) << r.err;
    for (const auto& f : files)
        EXPECT_EQ(ReadFileBytes(game / OnDisk(f.path)), f.content) << f.path;
}

TEST_F(CliExe, FailedFetchGivesTwoAndLeavesDataFileUntouched)
{
    PublishedFile missing{"gone.txt", "x"};
    missing.storeObject = false;
    missing.timestamp = 0x41DAC84F421AFF22ull;
    Publish(served.Path(), {missing});
    const std::string before("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    WriteFileBytes(game / "data.dat", before);
    TestServer server(served.Path());

    ProgramResult r = Run(Base(server));
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("Unable to download..."), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(game / "data.dat"), before);
    EXPECT_FALSE(std::filesystem::exists(game / "gone.txt"));
}

TEST_F(CliExe, KilledWhileUnpackingThenRepairedByTheNextRun)
{
    const auto files = SomeFiles();
    Publish(served.Path(), files);
    TestServer server(served.Path());
    // The objects arrive in slow pieces, so the kill lands in the middle.
    FaultRule slow;
    for (uint64_t cut = 4096; cut < 320000; cut += 4096)
        slow.cuts.push_back(cut);
    slow.pieceDelay = std::chrono::milliseconds(40);
    slow.path = "";
    server.AddRule(slow);

    const int pid = StartWine(exe, Base(server), scratch.Path(), scratch / "out", scratch / "err");
    ASSERT_TRUE(WaitFor([&] { return server.Requests().size() >= 2; })); // past the manifest
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    kill(pid, SIGKILL);
    EXPECT_EQ(WaitProgram(pid), -1);
    // A file is either not there yet or complete, never torn.
    if (std::filesystem::exists(game / "bin/big.bin")) {
        EXPECT_EQ(ReadFileBytes(game / "bin/big.bin"), files[2].content);
    }

    server.ClearRules();
    ProgramResult repair = Run(Base(server));
    EXPECT_EQ(repair.code, 0) << repair.err;
    for (const auto& f : files)
        EXPECT_EQ(ReadFileBytes(game / OnDisk(f.path)), f.content) << f.path;
    // The repair took away what the killed run left half written.
    for (const auto& e : std::filesystem::recursive_directory_iterator(game.Path()))
        EXPECT_EQ(e.path().string().find(".launcher-"), std::string::npos) << e.path();
}

TEST_F(CliExe, FileHeldOpenByTheRunningGameIsASharingViolation)
{
    PublishedFile exeFile{"game.exe", "new game"};
    exeFile.critical = true;
    Publish(served.Path(), {exeFile});
    WriteFileBytes(game / "game.exe", "old game, running");
    TestServer server(served.Path());

    // A process holds the file as a running game does: no delete sharing.
    const int holder =
        StartWine(bin + "/win_hold_file.exe", {game / "game.exe"}, scratch.Path(), scratch / "hold", scratch / "hold-err");
    ASSERT_TRUE(WaitFor([&] {
        return std::filesystem::exists(scratch / "hold") && ReadFileBytes(scratch / "hold").find("holding") != std::string::npos;
    }));
    ProgramResult held = Run(Base(server));
    WriteFileBytes(game / "game.exe.release", "");
    EXPECT_EQ(WaitProgram(holder), 0);
    std::filesystem::remove(game / "game.exe.release");

    EXPECT_EQ(held.code, 2);
    EXPECT_NE(held.err.find("Your game is running or file is being used by a different application."),
              std::string::npos)
        << held.err;
    EXPECT_EQ(ReadFileBytes(game / "game.exe"), "old game, running");

    ProgramResult free = Run(Base(server));
    EXPECT_EQ(free.code, 0) << free.err;
    EXPECT_EQ(ReadFileBytes(game / "game.exe"), "new game");
}

TEST_F(CliExe, BrandedThenSignedRunsFromItsEmbeddedSettings)
{
    Publish(served.Path(), {{"a.txt", "alpha"}});
    TestServer server(served.Path());
    const std::string app = scratch / "launcher-cli.exe", signedApp = scratch / "signed/launcher-cli.exe";
    std::filesystem::copy_file(exe, app);
    std::filesystem::create_directories(scratch / "signed");
    ASSERT_EQ(RunProgram({BRANDSMITH, app, "--base-address", server.BaseAddress(), "--game-path", "game.exe",
                          "--no-shortcut"})
                  .code,
              0);
    ASSERT_EQ(RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", scratch / "key.pem",
                          "-out", scratch / "cert.pem", "-days", "2", "-subj", "/CN=Launcher Test Signer"})
                  .code,
              0);
    ProgramResult sign = RunProgram({"osslsigncode", "sign", "-certs", scratch / "cert.pem", "-key",
                                     scratch / "key.pem", "-n", "Launcher", "-in", app, "-out", signedApp});
    ASSERT_EQ(sign.code, 0) << sign.out << sign.err;

    ProgramResult r = Run({"--dir", game.Path()}, signedApp);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(game / "a.txt"), "alpha");
    EXPECT_GE(server.Count("GET", "files.xml"), 1u);
}
