// State, frame and strip tests of the image button, against the core.
#include "ImgBtnModel.h"

#include "MessageBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One call to the message box, kept whole so a test can compare its text, caption and icon one by
// one.
struct ShownBox {
    std::u16string text;
    std::u16string caption;
    MsgIcon icon;
};

// Takes the place of the real message box while a test runs. Calls are kept in order, so the
// number of boxes tells how often a cut complained, and an empty list proves that no size mismatch
// was met.
class BoxRecorder : public IMessageBoxHandler {
public:
    void Show(const std::u16string& text, const std::u16string& caption, MsgIcon icon) override
    {
        boxes.push_back({text, caption, icon});
    }
    std::vector<ShownBox> boxes;
};

RgbaImage Opaque(int w, int h, uint32_t colour) { return RgbaImage(w, h, true, colour); }

// Writes frames as a strip: the top frame as it is, then for every later frame
// the XOR of its colour bytes with the frame before. The alpha bytes below the
// top frame are filled with noise that the cut must ignore.
RgbaImage MakeStrip(const std::vector<RgbaImage>& frames)
{
    // The size comes from the first frame, so the list must not be empty and every frame must be
    // as large as the first.
    const int w = frames[0].width;
    const int h = frames[0].height;
    RgbaImage strip(w, h * static_cast<int>(frames.size()), true);
    for (size_t i = 0; i < frames.size(); ++i)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t now = frames[i].Pixel(x, y);
                uint32_t out = now;
                if (i > 0) {
                    const uint32_t before = frames[i - 1].Pixel(x, y);
                    // The difference is taken to the original frame before, not to the row already
                    // written, so a cut has to build each frame on the one it has just restored.
                    // Red 10 followed by red 1 is stored as 10 ^ 1 = 11, and 11 ^ 10 gives 1
                    // again. For frame 1 at x 0 the alpha noise is 37.
                    out = Argb(static_cast<int>((i * 37 + static_cast<size_t>(x)) & 0xff), RedOf(now) ^ RedOf(before),
                               GreenOf(now) ^ GreenOf(before), BlueOf(now) ^ BlueOf(before));
                }
                strip.SetPixel(x, static_cast<int>(i) * h + y, out);
            }
    return strip;
}

// Frame i of picture `tag`: red is the frame number, green the picture, so one
// pixel names the frame on screen. All frames share frame 0's alpha.
std::vector<RgbaImage> NumberedFrames(int count, int w, int h, int tag)
{
    // The count has to stay below 257 and the tag below 256, as each must fit one colour byte to
    // be read back from the picture. Alpha runs from 200 to 249 and so never leaves its byte,
    // while blue is masked to wrap.
    std::vector<RgbaImage> frames;
    for (int i = 0; i < count; ++i) {
        RgbaImage f(w, h, true);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f.SetPixel(x, y, Argb(200 + (x + y) % 50, i, tag, (x + y) & 0xff));
        frames.push_back(f);
    }
    return frames;
}

// Works only on pictures from NumberedFrames, where red at the top left is the frame number;
// ShownTag reads green the same way.
int ShownFrame(const ImgBtnModel& b) { return RedOf(b.Picture().Pixel(0, 0)); }
int ShownTag(const ImgBtnModel& b) { return GreenOf(b.Picture().Pixel(0, 0)); }

class ImgBtnTest : public ::testing::Test {
protected:
    // The handler is a pointer to a member of the fixture, so TearDown takes it back before the
    // fixture is destroyed. Otherwise a box shown later would reach a dead recorder.
    void SetUp() override { SetMessageBoxHandler(&recorder); }
    void TearDown() override { SetMessageBoxHandler(nullptr); }

    // A button of the given size whose timer is driven by hand.
    void Make(int w, int h, const char* name = "TestBtn")
    {
        btn.name = name;
        btn.Resize(w, h);
    }
    void Press(MouseButton button) { btn.MouseDown(button, 1, 1); }
    // MouseUp tells by its result whether the release was a click, and only then is it counted.
    // The default point lies inside the 20 x 10 buttons these tests use.
    void Release(MouseButton button, int x = 1, int y = 1)
    {
        if (btn.MouseUp(button, x, y))
            ++clicks;
    }

    // Four plain pictures of the control's size, told apart by colour.
    void PlainPictures()
    {
        btn.SetUpPict(Opaque(btn.Width(), btn.Height(), Rgb(1, 0, 0)));
        btn.SetOverPict(Opaque(btn.Width(), btn.Height(), Rgb(2, 0, 0)));
        btn.SetDownPict(Opaque(btn.Width(), btn.Height(), Rgb(3, 0, 0)));
        btn.SetDisPict(Opaque(btn.Width(), btn.Height(), Rgb(4, 0, 0)));
        // The first tick cuts all four pictures again. Running it here gets that over before a
        // test sends its mouse events.
        btn.OnTimer();
    }

    BoxRecorder recorder;
    ImgBtnModel btn;
    int clicks = 0;
};

// Alpha is the same down each column of all three frames, because a cut frame takes its alpha from
// the top one. The strip holds 37 as alpha where 128 is expected in frame 1, so a cut that read
// the lower alpha would fail here.
TEST_F(ImgBtnTest, ThreeFrameStripGivesItsFramesWithTheTopFramesAlpha)
{
    Make(2, 1);
    btn.SetFramesCount(3);
    std::vector<RgbaImage> f(3, RgbaImage(2, 1, true));
    f[0].SetPixel(0, 0, Argb(128, 10, 20, 30));
    f[0].SetPixel(1, 0, Argb(255, 40, 50, 60));
    f[1].SetPixel(0, 0, Argb(128, 1, 2, 3));
    f[1].SetPixel(1, 0, Argb(255, 200, 100, 0));
    f[2].SetPixel(0, 0, Argb(128, 255, 255, 255));
    f[2].SetPixel(1, 0, Argb(255, 0, 0, 0));
    const RgbaImage strip = MakeStrip(f);

    btn.SetUpPict(strip);
    const std::vector<ImgBtnModel::Frame>& frames = btn.Frames(TImgBtnState::Up);
    ASSERT_EQ(frames.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(frames[i]->Pixel(x, 0), f[i].Pixel(x, 0)) << "frame " << i << " x " << x;
    EXPECT_TRUE(recorder.boxes.empty());

    // Consecutive ticks play them in a loop.
    for (int i : {0, 1, 2, 0, 1}) {
        // A tick shows the frame at the index and then moves the index on, so the first tick after
        // setting the picture shows frame 0 and the fourth starts over.
        btn.OnTimer();
        EXPECT_EQ(btn.Picture().Pixel(0, 0), f[static_cast<size_t>(i)].Pixel(0, 0));
    }
}

TEST_F(ImgBtnTest, MismatchedStripShowsTheMessageBoxOncePerCutAndIsShownWhole)
{
    // Ninety frames of 100 rows need a strip 9000 high, but 8910 is 90 x 99. The caption gives the
    // size found first and the size wanted second.
    Make(104, 100, "StartBtn");
    btn.SetFramesCount(90);
    const RgbaImage strip = Opaque(104, 8910, Rgb(5, 6, 7));
    btn.SetUpPict(strip);

    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].caption, u"104x8910; 104x9000");
    EXPECT_EQ(recorder.boxes[0].text, u"Wymiarowości się nie zgadzają w \"StartBtn\".");
    EXPECT_EQ(recorder.boxes[0].icon, MsgIcon::None);
    // A strip that does not fit leaves no frames at all, not the 89 that would fit in it.
    EXPECT_TRUE(btn.Frames(TImgBtnState::Up).empty());

    // The first tick cuts all pictures again; later ticks never cut.
    for (int i = 0; i < 5; ++i)
        btn.OnTimer();
    // One box came from SetUpPict and one from the first tick. The three pictures that were never
    // set add none.
    EXPECT_EQ(recorder.boxes.size(), 2u);
    EXPECT_EQ(btn.Picture(), strip);
}

TEST_F(ImgBtnTest, PicturesSetBeforeTheSizeIsFinalGetTheirFramesOnTheFirstTick)
{
    Make(105, 105);
    const std::vector<RgbaImage> f = NumberedFrames(3, 2, 1, 9);
    btn.SetUpPict(MakeStrip(f)); // still the default size and one frame
    ASSERT_EQ(recorder.boxes.size(), 1u);
    // With one frame the wanted size is the control's own, 105 x 105, and the 2 x 3 strip does not
    // match it.
    EXPECT_EQ(recorder.boxes[0].caption, u"2x3; 105x105");

    btn.Resize(2, 1);
    btn.SetFramesCount(3);
    // Size and count must both be final before this tick. Now 2 x (1 * 3) equals the strip's 2 x
    // 3, so the cut succeeds without a second box, and the same tick shows frame 0.
    btn.OnTimer();
    ASSERT_EQ(btn.Frames(TImgBtnState::Up).size(), 3u);
    EXPECT_EQ(btn.Picture(), f[0]);
    EXPECT_EQ(recorder.boxes.size(), 1u);
}

TEST_F(ImgBtnTest, FrameIndexRunsOnAcrossAStateChange)
{
    Make(104, 99);
    btn.SetFramesCount(90);
    btn.SetInterval(30);
    btn.SetUpPict(MakeStrip(NumberedFrames(90, 104, 99, 1)));
    btn.SetOverPict(MakeStrip(NumberedFrames(90, 104, 99, 2)));
    ASSERT_EQ(btn.Frames(TImgBtnState::Over).size(), 90u);

    // Ninety-one ticks run through frames 0 to 89 and once past the end, back to 0.
    for (int tick = 0; tick < 91; ++tick) {
        btn.OnTimer();
        ASSERT_EQ(ShownFrame(btn), tick % 90) << "tick " << tick;
        ASSERT_EQ(ShownTag(btn), 1);
    }
    // The index names the frame to be shown next, so when this loop stops at 42 frame 41 is still
    // on screen.
    while (btn.FrameIndex() != 42)
        btn.OnTimer();

    // Entering shows the Over picture's frame at the index without moving the index. That is why
    // the next tick shows 42 a second time and only the one after it shows 43.
    btn.OnMouseEnter();
    EXPECT_EQ(btn.State(), TImgBtnState::Over);
    EXPECT_EQ(ShownTag(btn), 2);
    EXPECT_EQ(ShownFrame(btn), 42);
    btn.OnTimer();
    EXPECT_EQ(ShownFrame(btn), 42);
    btn.OnTimer();
    EXPECT_EQ(ShownFrame(btn), 43);
    EXPECT_EQ(ShownTag(btn), 2);
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(ImgBtnTest, PressMoveOutAndReleaseEndsInUpWithoutAClick)
{
    Make(20, 10);
    PlainPictures();
    btn.OnMouseEnter();
    EXPECT_EQ(btn.State(), TImgBtnState::Over);
    EXPECT_EQ(btn.Picture(), btn.OverPict());

    Press(MouseButton::Left);
    EXPECT_EQ(btn.State(), TImgBtnState::Down);
    EXPECT_EQ(btn.Picture(), btn.DownPict());
    EXPECT_TRUE(btn.Pressed());

    btn.OnMouseLeave(); // ignored while pressed
    EXPECT_EQ(btn.State(), TImgBtnState::Down);

    // The point lies outside the 20 x 10 button, so the release ends the press in Up rather than
    // Over and MouseUp reports no click.
    Release(MouseButton::Left, -10, 300);
    EXPECT_EQ(btn.State(), TImgBtnState::Up);
    EXPECT_EQ(btn.Picture(), btn.UpPict());
    EXPECT_FALSE(btn.Pressed());
    EXPECT_EQ(clicks, 0);

    // Pressed and released inside: one click.
    Press(MouseButton::Left);
    Release(MouseButton::Left);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ImgBtnTest, OtherButtonsChangeNothingButAReleaseClearsThePressedFlag)
{
    Make(20, 10);
    PlainPictures();
    Press(MouseButton::Right);
    EXPECT_EQ(btn.State(), TImgBtnState::Up);
    EXPECT_FALSE(btn.Pressed());

    Press(MouseButton::Left);
    // Releasing any button clears the flag, but the step out of Down and the click belong to the
    // left button, so the state stays Down here.
    Release(MouseButton::Right);
    EXPECT_FALSE(btn.Pressed());
    EXPECT_EQ(btn.State(), TImgBtnState::Down);
    EXPECT_EQ(clicks, 0);

    // With the flag clear, leaving is no longer ignored.
    btn.OnMouseLeave();
    EXPECT_EQ(btn.State(), TImgBtnState::Up);
}

TEST_F(ImgBtnTest, DisabledButtonIgnoresEventsExceptThatAReleaseClearsPressed)
{
    Make(20, 10);
    PlainPictures();
    Press(MouseButton::Left);
    ASSERT_TRUE(btn.Pressed());

    btn.SetEnabled(false);
    EXPECT_FALSE(btn.Enabled());
    EXPECT_EQ(btn.State(), TImgBtnState::Disabled);
    EXPECT_EQ(btn.Picture(), btn.DisPict());
    EXPECT_TRUE(btn.Pressed()) << "disabling does not release";

    btn.OnMouseEnter();
    btn.OnMouseLeave();
    Press(MouseButton::Left);
    EXPECT_EQ(btn.State(), TImgBtnState::Disabled);
    // The press began before the button was disabled. Its release still has to clear the flag, or
    // the button would come back enabled and still pressed, but it neither counts as a click nor
    // leaves Disabled.
    Release(MouseButton::Left);
    EXPECT_FALSE(btn.Pressed());
    EXPECT_EQ(btn.State(), TImgBtnState::Disabled);
    EXPECT_EQ(btn.Picture(), btn.DisPict());
    EXPECT_EQ(clicks, 0);
    btn.OnTimer();
    EXPECT_EQ(btn.Picture(), btn.DisPict());

    btn.SetEnabled(true);
    // Enabling starts again from Up, whatever the state was before; Over needs a new mouse enter.
    EXPECT_EQ(btn.State(), TImgBtnState::Up);
    EXPECT_EQ(btn.Picture(), btn.UpPict());
    btn.OnMouseEnter();
    EXPECT_EQ(btn.State(), TImgBtnState::Over);
}

TEST_F(ImgBtnTest, SetDisPictOnAnEnabledButtonCutsButDoesNotChangeWhatIsShown)
{
    Make(2, 1);
    btn.SetFramesCount(3);
    btn.SetUpPict(Opaque(2, 1, Rgb(1, 0, 0)));
    btn.OnTimer();
    const RgbaImage shown = btn.Picture();

    // The strip is cut at once, so its frames are ready when the button is disabled later, but the
    // Up picture stays on screen as Disabled is not the current state.
    btn.SetDisPict(MakeStrip(NumberedFrames(3, 2, 1, 4)));
    EXPECT_EQ(btn.Frames(TImgBtnState::Disabled).size(), 3u);
    EXPECT_EQ(btn.Picture(), shown);
    EXPECT_EQ(btn.State(), TImgBtnState::Up);
}

// With auto size on, showing the whole 2 x 3 strip would make the button three rows high. The next
// cut would then want 3 x 3 = 9 rows and complain about a correct strip.
TEST_F(ImgBtnTest, EnablingAStripButtonShowsAFrameNotTheWholeStrip)
{
    Make(2, 1);
    btn.SetAutoSize(true);
    btn.SetFramesCount(3);
    const std::vector<RgbaImage> f = NumberedFrames(3, 2, 1, 1);
    btn.SetUpPict(MakeStrip(f));
    // A picture of exactly one frame's size is accepted without a box although three frames are
    // set, as the empty recorder below shows.
    btn.SetDisPict(Opaque(2, 1, Rgb(4, 0, 0)));
    btn.OnTimer(); // shows frame 0, index now 1
    btn.SetEnabled(false);
    btn.SetEnabled(true);
    EXPECT_EQ(btn.Width(), 2);
    EXPECT_EQ(btn.Height(), 1);
    EXPECT_EQ(btn.Picture(), f[1]);
    // A picture change right after still compares with the frame size.
    btn.SetUpPict(MakeStrip(f));
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(btn.Frames(TImgBtnState::Up).size(), 3u);
}

TEST_F(ImgBtnTest, FramesCountZeroIsStoredAsOneAndKeepsTheFrames)
{
    Make(2, 1);
    btn.SetFramesCount(3);
    btn.SetUpPict(MakeStrip(NumberedFrames(3, 2, 1, 1)));
    btn.OnTimer();
    btn.OnTimer();
    ASSERT_EQ(btn.FrameIndex(), 2u);

    // Index 2 would lie beyond a count of one, so it goes back to 0 and ticks keep it there. The
    // frames already cut stay valid.
    btn.SetFramesCount(0);
    EXPECT_EQ(btn.FramesCount(), 1u);
    EXPECT_EQ(btn.FrameIndex(), 0u);
    EXPECT_TRUE(btn.FramesPrepared());
    btn.OnTimer();
    EXPECT_EQ(btn.FrameIndex(), 0u);

    btn.SetFramesCount(5);
    EXPECT_EQ(btn.FramesCount(), 5u);
    // A real new count makes the frames cut for three rows out of date.
    EXPECT_FALSE(btn.FramesPrepared());
}

TEST_F(ImgBtnTest, AutoSizeFollowsTheShownPictureAndUnknownSendersAreRejected)
{
    Make(10, 10);
    btn.SetAutoSize(true);
    int resizedW = 0;
    btn.onResized = [&](int w, int) { resizedW = w; };
    btn.SetPicture(Opaque(30, 20, Rgb(1, 2, 3)));
    EXPECT_EQ(btn.Width(), 30);
    EXPECT_EQ(btn.Height(), 20);
    EXPECT_EQ(resizedW, 30);

    const RgbaImage stranger;
    try {
        // The sender is told by its address, and this local image is none of the button's own
        // pictures. The catch is written out because the message is checked as well as the type.
        btn.OnChange(&stranger);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid picture!");
    }
}

} // namespace
