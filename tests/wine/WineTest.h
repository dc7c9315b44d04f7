#pragma once
// The fixture of every test that runs the Windows build's executables: it skips,
// saying why, when the Windows build is not at hand.
#include "WineProcess.h"

#include <chrono>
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
