/*
 * Checks the way from a key to a visible focus. CommandFor turns a key and the shift state into a
 * command, NextFocus searches for the next control in the wanted direction, with TakesFocus as the
 * kind of test that decides who qualifies, and WithFocusRing draws the mark into the button's
 * picture. The parts share no state, so each is tested with plain values.
 */
#include "FocusRing.h"
#include "Keyboard.h"

#include <gtest/gtest.h>

namespace {

TEST(Keyboard, KeysMeanWhatAPlayerExpects)
{
    const struct {
        Key key;
        bool shift;
        KeyCommand command;
    } cases[] = {
        {Key::Tab, false, KeyCommand::Next},       {Key::Tab, true, KeyCommand::Previous},
        {Key::Return, false, KeyCommand::Press},   {Key::Space, false, KeyCommand::Press},
        {Key::F10, true, KeyCommand::OpenMenu},    {Key::F10, false, KeyCommand::None},
        {Key::Menu, false, KeyCommand::OpenMenu},  {Key::Other, false, KeyCommand::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommandFor(c.key, c.shift), c.command) << static_cast<int>(c.key) << " shift " << c.shift;
}

TEST(Keyboard, FocusSkipsWhatCannotTakeItAndGoesRoundTheEnds)
{
    // Controls 0..4; 1 and 3 cannot take the focus (hidden, disabled, off the window).
    const auto focusable = [](int i) { return i != 1 && i != 3; };
    // A current index of -1 means nothing has the focus yet: forward then begins at the first
    // control and backward at the last. From 4 forward the search wraps to 0, and from 2 backward
    // it steps over 1.
    const struct {
        int current;
        bool forward;
        int next;
    } cases[] = {
        {-1, true, 0}, {-1, false, 4}, {0, true, 2}, {2, true, 4}, {4, true, 0},
        {0, false, 4}, {4, false, 2},  {2, false, 0},
        {1, true, 2}, // the focused one was just disabled: on to the next that can take it
    };
    for (const auto& c : cases)
        EXPECT_EQ(NextFocus(5, c.current, c.forward, focusable), c.next) << c.current << (c.forward ? " +" : " -");
    // When no control qualifies the search has to end after one round and return -1 rather than go
    // on for ever.
    EXPECT_EQ(NextFocus(3, 0, true, [](int) { return false; }), -1);
    EXPECT_EQ(NextFocus(0, -1, true, [](int) { return true; }), -1);
    EXPECT_EQ(NextFocus(3, 1, true, [](int i) { return i == 1; }), 1) << "the only one keeps it";
}

TEST(Keyboard, OnlyButtonsAPlayerCanSeeAndUseTakeTheFocus)
{
    // The numbers are left, top, right and bottom, then the client area's width and height. This
    // button is 517 - 413 = 104 wide; the one further down starts at 1095, beyond the width of
    // 930.
    EXPECT_TRUE(TakesFocus(true, true, 413, 561, 517, 660, 930, 843));
    EXPECT_FALSE(TakesFocus(false, true, 413, 561, 517, 660, 930, 843)) << "hidden";
    EXPECT_FALSE(TakesFocus(true, false, 413, 561, 517, 660, 930, 843)) << "disabled";
    EXPECT_FALSE(TakesFocus(true, true, 1095, 91, 1108, 104, 930, 843)) << "outside the client area";
    EXPECT_FALSE(TakesFocus(true, true, 10, 10, 10, 20, 930, 843)) << "empty";
}

TEST(FocusRing, FollowsTheShapeInsideItsEdgeAndLeavesTheMiddleAndTheHolesAlone)
{
    // A 10 x 10 picture whose left three columns are transparent.
    const uint32_t body = Argb(255, 10, 200, 30);
    RgbaImage picture(10, 10, true, body);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 3; ++x)
            picture.SetPixel(x, y, Argb(0, 0, 0, 0));
    const RgbaImage ringed = WithFocusRing(picture);
    // Either shade counts, so the test does not depend on how light and dark pixels alternate.
    auto isRing = [&](int x, int y) {
        const uint32_t p = ringed.Pixel(x, y);
        return p == kFocusRingLight || p == kFocusRingDark;
    };
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(ringed.Pixel(x, y), Argb(0, 0, 0, 0)) << "holes stay holes: " << x << "," << y;
    EXPECT_TRUE(isRing(3, 5)) << "beside the hole";
    EXPECT_TRUE(isRing(4, 5)) << "two pixels thick";
    // Opaque pixels begin at column 3 and the ring takes columns 3 and 4, so column 5 is the first
    // one left as it was.
    EXPECT_EQ(ringed.Pixel(5, 5), body) << "the middle stays";
    EXPECT_TRUE(isRing(9, 5)) << "the picture's own edge";
    EXPECT_TRUE(isRing(6, 0));
    // Both shades, so that it shows on any skin.
    int light = 0, dark = 0;
    for (uint32_t p : ringed.pixels) {
        // Each comparison adds 1 when true, so the sums are pixel counts.
        light += p == kFocusRingLight;
        dark += p == kFocusRingDark;
    }
    EXPECT_GT(light, 0);
    EXPECT_GT(dark, 0);
}

} // namespace
