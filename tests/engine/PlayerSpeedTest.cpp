// The player's speed limit remembered in "speed.dat": what is read back from the
// file as written, and from files that are no choice at all (then the
// operator's limit holds).
#include "run/PlayerSpeed.h"

#include "TestPublish.h"

#include <gtest/gtest.h>

TEST(PlayerSpeed, ReadsTheChoiceBackAndNothingFromAFileThatIsNone)
{
    ScratchFolder dir("player-speed");
    const std::string path = PlayerSpeedPath(dir.Path(), u"game\\run.exe");
    EXPECT_EQ(path, dir.Path() + "game/speed.dat");
    EXPECT_EQ(ReadPlayerSpeed(path), std::nullopt) << "no file: no choice";

    // Written by the launcher, the folder made as needed; replaced by the next choice.
    ASSERT_TRUE(WritePlayerSpeed(path, 524'288));
    EXPECT_EQ(ReadPlayerSpeed(path), std::optional<uint64_t>(524'288));
    ASSERT_TRUE(WritePlayerSpeed(path, 0));
    EXPECT_EQ(ReadPlayerSpeed(path), std::optional<uint64_t>(0));

    struct Case {
        const char* content;
        std::optional<uint64_t> rate;
    } cases[] = {
        {"1048576", 1'048'576},
        {"1048576\n", 1'048'576},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"1M\n", std::nullopt},
        {"-5\n", std::nullopt},
        {"12\n\n", std::nullopt},
        {"99999999999999999999\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        WriteFileBytes(path, c.content);
        EXPECT_EQ(ReadPlayerSpeed(path), c.rate);
    }
}
