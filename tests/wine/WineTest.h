#pragma once
// The fixture of every test that runs the Windows build's executables: it skips,
// saying why, when the Windows build is not at hand.
#include "WineProcess.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>

class WineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto found = WindowsBinFolder();
        if (!found)
            GTEST_SKIP() << "LAUNCHER_WIN_BIN is not set: scripts/test.sh sets it after building build-win/";
        bin = *found;
    }
    // For tests of windows: skips, saying why, without an X server (the prefix's
    // session takes its display from the first program it runs, so a window cannot
    // bring its own) or, when asked, without launcher.exe. Callers return when
    // IsSkipped() afterwards.
    void RequireWindowStage(bool launcherExe)
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no DISPLAY: scripts/test.sh runs the Wine stage on one X server";
        if (launcherExe && !std::filesystem::exists(bin + "/launcher.exe"))
            GTEST_SKIP() << bin << " holds no launcher.exe: the Windows build leaves it out without the Linux build's skin";
    }
    // Waits until `pred` holds, at most `limit`; whether it held.
    template <class Pred> static bool WaitFor(Pred pred, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    std::string bin; // the Windows executables' folder (build-win/bin)
};
