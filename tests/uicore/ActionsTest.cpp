/*
 * Checks that the game's path is joined to the launcher's folder with the given separator, and
 * that no path comes back when it is the launcher itself.
 */
#include "Actions.h"

#include <gtest/gtest.h>

TEST(Actions, StartRunsTheGameFromTheLaunchersFolderUnlessItNamesTheLauncher)
{
    const auto none = [](const std::string&) { return false; };
    EXPECT_EQ(GameToStart("/games/My Game/", u"bin\\game.exe", '/', none), "/games/My Game/bin/game.exe");
    EXPECT_EQ(GameToStart("Z:\\games\\My Game\\", u"bin/game.exe", '\\', none), "Z:\\games\\My Game\\bin\\game.exe");
    const auto self = [](const std::string& path) { return path == "/games/launcher"; };
    EXPECT_EQ(GameToStart("/games/", u"launcher", '/', self), std::nullopt);
}
