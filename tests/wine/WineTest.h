#pragma once
// The fixture of every test that runs the Windows build's executables: it skips,
// saying why, when the Windows build is not at hand.
#include "WineProcess.h"

#include <gtest/gtest.h>
#include <string>

class WineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto found = WindowsBinFolder();
        if (!found)
            GTEST_SKIP() << "LAUNCHER_WIN_BIN is not set: scripts/test.sh sets it after building build-win/";
        bin = *found;
    }
    std::string bin; // the Windows executables' folder (build-win/bin)
};
