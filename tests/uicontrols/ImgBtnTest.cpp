#include "ImgBtn.h"

#include "MessageBox.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct ShownBox {
    std::u16string text;
    std::u16string caption;
    MsgIcon icon;
};

class BoxRecorder : public IMessageBoxHandler {
public:
    void Show(const std::u16string& text, const std::u16string& caption, MsgIcon icon) override
    {
        boxes.push_back({text, caption, icon});
    }
    std::vector<ShownBox> boxes;
};

QImage Solid(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Writes frames as a strip: the top frame as it is, then for every later frame
// the XOR of its colour bytes with the frame before. The alpha bytes below the
// top frame are filled with noise that the cut must ignore.
QImage MakeStrip(const std::vector<QImage>& frames)
{
    const int w = frames[0].width();
    const int h = frames[0].height();
    QImage strip(w, h * static_cast<int>(frames.size()), QImage::Format_ARGB32);
    for (size_t i = 0; i < frames.size(); ++i)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb now = frames[i].pixel(x, y);
                QRgb out = now;
                if (i > 0) {
                    const QRgb before = frames[i - 1].pixel(x, y);
                    out = qRgba(qRed(now) ^ qRed(before), qGreen(now) ^ qGreen(before), qBlue(now) ^ qBlue(before),
                                static_cast<int>((i * 37 + static_cast<size_t>(x)) & 0xff));
                }
                strip.setPixel(x, static_cast<int>(i) * h + y, out);
            }
    return strip;
}

// Frame i of picture `tag`: red is the frame number, green the picture, so one
// pixel names the frame on screen. All frames share frame 0's alpha.
std::vector<QImage> NumberedFrames(int count, int w, int h, int tag)
{
    std::vector<QImage> frames;
    for (int i = 0; i < count; ++i) {
        QImage f(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f.setPixel(x, y, qRgba(i, tag, (x + y) & 0xff, 200 + (x + y) % 50));
        frames.push_back(f);
    }
    return frames;
}

int ShownFrame(const TImgBtn& b) { return qRed(b.Picture().pixel(0, 0)); }
int ShownTag(const TImgBtn& b) { return qGreen(b.Picture().pixel(0, 0)); }

void Mouse(TImgBtn& b, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at)
{
    QMouseEvent e(type, QPointF(at), QPointF(b.mapToGlobal(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&b, &e);
}
void Press(TImgBtn& b, Qt::MouseButton button, QPoint at = {1, 1})
{
    Mouse(b, QEvent::MouseButtonPress, button, button, at);
}
void Release(TImgBtn& b, Qt::MouseButton button, QPoint at = {1, 1}, Qt::MouseButtons held = Qt::NoButton)
{
    Mouse(b, QEvent::MouseButtonRelease, button, held, at);
}
void Enter(TImgBtn& b)
{
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(b.mapToGlobal(QPoint(1, 1))));
    QCoreApplication::sendEvent(&b, &e);
}
void Leave(TImgBtn& b)
{
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(&b, &e);
}

class ImgBtnTest : public ::testing::Test {
protected:
    void SetUp() override { SetMessageBoxHandler(&recorder); }
    void TearDown() override { SetMessageBoxHandler(nullptr); }

    // A button of the given size whose timer is driven by hand.
    void Make(int w, int h, const char* name = "TestBtn")
    {
        btn.setObjectName(QString::fromUtf8(name));
        btn.resize(w, h);
        btn.Timer()->stop();
        QObject::connect(&btn, &TImgBtn::clicked, [this] { ++clicks; });
    }

    // Four plain pictures of the control's size, told apart by colour.
    void PlainPictures()
    {
        btn.SetUpPict(Solid(btn.width(), btn.height(), qRgb(1, 0, 0)));
        btn.SetOverPict(Solid(btn.width(), btn.height(), qRgb(2, 0, 0)));
        btn.SetDownPict(Solid(btn.width(), btn.height(), qRgb(3, 0, 0)));
        btn.SetDisPict(Solid(btn.width(), btn.height(), qRgb(4, 0, 0)));
        btn.OnTimer();
    }

    BoxRecorder recorder;
    TImgBtn btn;
    int clicks = 0;
};

struct StripFormat {
    const char* name;
    std::function<QImage(const QImage&)> convert;
};

void PrintTo(const StripFormat& f, std::ostream* os) { *os << f.name; }

QImage ToIndexed(const QImage& argb)
{
    QImage out(argb.size(), QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb c = argb.pixel(x, y);
            qsizetype i = table.indexOf(c);
            if (i < 0) {
                table.append(c);
                i = table.size() - 1;
            }
            out.setColorCount(static_cast<int>(table.size()));
            out.setColorTable(table);
            out.setPixel(x, y, static_cast<uint>(i));
        }
    return out;
}

class StripCutTest : public ImgBtnTest, public ::testing::WithParamInterface<StripFormat> {};

TEST_P(StripCutTest, ThreeFrameStripGivesItsFramesWithTheTopFramesAlpha)
{
    Make(2, 1);
    btn.SetFramesCount(3);
    std::vector<QImage> f(3, QImage(2, 1, QImage::Format_ARGB32));
    f[0].setPixel(0, 0, qRgba(10, 20, 30, 128));
    f[0].setPixel(1, 0, qRgba(40, 50, 60, 255));
    f[1].setPixel(0, 0, qRgba(1, 2, 3, 128));
    f[1].setPixel(1, 0, qRgba(200, 100, 0, 255));
    f[2].setPixel(0, 0, qRgba(255, 255, 255, 128));
    f[2].setPixel(1, 0, qRgba(0, 0, 0, 255));
    const QImage strip = GetParam().convert(MakeStrip(f));

    btn.SetUpPict(strip);
    const std::vector<QImage>& frames = btn.Frames(TImgBtnState::Up);
    ASSERT_EQ(frames.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(frames[i].pixel(x, 0), f[i].pixel(x, 0)) << "frame " << i << " x " << x;
    EXPECT_TRUE(recorder.boxes.empty());

    // Consecutive ticks play them in a loop.
    for (int i : {0, 1, 2, 0, 1}) {
        btn.OnTimer();
        EXPECT_EQ(btn.Picture().pixel(0, 0), f[static_cast<size_t>(i)].pixel(0, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, StripCutTest,
                         ::testing::Values(StripFormat{"Truecolour", [](const QImage& i) { return i; }},
                                           StripFormat{"Palette", ToIndexed},
                                           StripFormat{"SixteenBit",
                                                       [](const QImage& i) {
                                                           return i.convertToFormat(QImage::Format_RGBA64);
                                                       }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImgBtnTest, MismatchedStripShowsTheMessageBoxOncePerCutAndIsShownWhole)
{
    Make(104, 100, "StartBtn");
    btn.SetFramesCount(90);
    const QImage strip = Solid(104, 8910, qRgb(5, 6, 7));
    btn.SetUpPict(strip);

    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].caption, u"104x8910; 104x9000");
    EXPECT_EQ(recorder.boxes[0].text, u"Wymiarowości się nie zgadzają w \"StartBtn\".");
    EXPECT_EQ(recorder.boxes[0].icon, MsgIcon::None);
    EXPECT_TRUE(btn.Frames(TImgBtnState::Up).empty());

    // The first tick cuts all pictures again; later ticks never cut.
    for (int i = 0; i < 5; ++i)
        btn.OnTimer();
    EXPECT_EQ(recorder.boxes.size(), 2u);
    EXPECT_EQ(btn.Picture(), strip);
}

TEST_F(ImgBtnTest, PicturesSetBeforeTheSizeIsFinalGetTheirFramesOnTheFirstTick)
{
    Make(105, 105);
    const std::vector<QImage> f = NumberedFrames(3, 2, 1, 9);
    btn.SetUpPict(MakeStrip(f)); // still the default size and one frame
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].caption, u"2x3; 105x105");

    btn.resize(2, 1);
    btn.SetFramesCount(3);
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
    btn.Timer()->stop();
    btn.SetUpPict(MakeStrip(NumberedFrames(90, 104, 99, 1)));
    btn.SetOverPict(MakeStrip(NumberedFrames(90, 104, 99, 2)));
    ASSERT_EQ(btn.Frames(TImgBtnState::Over).size(), 90u);

    for (int tick = 0; tick < 91; ++tick) {
        btn.OnTimer();
        ASSERT_EQ(ShownFrame(btn), tick % 90) << "tick " << tick;
        ASSERT_EQ(ShownTag(btn), 1);
    }
    while (btn.FrameIndex() != 42)
        btn.OnTimer();

    Enter(btn);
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
    Enter(btn);
    EXPECT_EQ(btn.State(), TImgBtnState::Over);
    EXPECT_EQ(btn.Picture(), btn.OverPict());

    Press(btn, Qt::LeftButton);
    EXPECT_EQ(btn.State(), TImgBtnState::Down);
    EXPECT_EQ(btn.Picture(), btn.DownPict());
    EXPECT_TRUE(btn.Pressed());

    Leave(btn); // ignored while pressed
    EXPECT_EQ(btn.State(), TImgBtnState::Down);

    Release(btn, Qt::LeftButton, {-10, 300});
    EXPECT_EQ(btn.State(), TImgBtnState::Up);
    EXPECT_EQ(btn.Picture(), btn.UpPict());
    EXPECT_FALSE(btn.Pressed());
    EXPECT_EQ(clicks, 0);

    // Pressed and released inside: one click.
    Press(btn, Qt::LeftButton);
    Release(btn, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ImgBtnTest, OtherButtonsChangeNothingButAReleaseClearsThePressedFlag)
{
    Make(20, 10);
    PlainPictures();
    Press(btn, Qt::RightButton);
    EXPECT_EQ(btn.State(), TImgBtnState::Up);
    EXPECT_FALSE(btn.Pressed());

    Press(btn, Qt::LeftButton);
    Release(btn, Qt::RightButton, {1, 1}, Qt::LeftButton);
    EXPECT_FALSE(btn.Pressed());
    EXPECT_EQ(btn.State(), TImgBtnState::Down);
    EXPECT_EQ(clicks, 0);

    // With the flag clear, leaving is no longer ignored.
    Leave(btn);
    EXPECT_EQ(btn.State(), TImgBtnState::Up);
}

TEST_F(ImgBtnTest, DisabledButtonIgnoresEventsExceptThatAReleaseClearsPressed)
{
    Make(20, 10);
    PlainPictures();
    Press(btn, Qt::LeftButton);
    ASSERT_TRUE(btn.Pressed());

    btn.SetEnabled(false);
    EXPECT_FALSE(btn.Enabled());
    EXPECT_EQ(btn.State(), TImgBtnState::Disabled);
    EXPECT_EQ(btn.Picture(), btn.DisPict());
    EXPECT_TRUE(btn.Pressed()) << "disabling does not release";

    Enter(btn);
    Leave(btn);
    Press(btn, Qt::LeftButton);
    EXPECT_EQ(btn.State(), TImgBtnState::Disabled);
    Release(btn, Qt::LeftButton);
    EXPECT_FALSE(btn.Pressed());
    EXPECT_EQ(btn.State(), TImgBtnState::Disabled);
    EXPECT_EQ(btn.Picture(), btn.DisPict());
    EXPECT_EQ(clicks, 0);
    btn.OnTimer();
    EXPECT_EQ(btn.Picture(), btn.DisPict());

    btn.SetEnabled(true);
    EXPECT_EQ(btn.State(), TImgBtnState::Up);
    EXPECT_EQ(btn.Picture(), btn.UpPict());
    Enter(btn);
    EXPECT_EQ(btn.State(), TImgBtnState::Over);
}

TEST_F(ImgBtnTest, SetDisPictOnAnEnabledButtonCutsButDoesNotChangeWhatIsShown)
{
    Make(2, 1);
    btn.SetFramesCount(3);
    btn.SetUpPict(Solid(2, 1, qRgb(1, 0, 0)));
    btn.OnTimer();
    const QImage shown = btn.Picture();

    btn.SetDisPict(MakeStrip(NumberedFrames(3, 2, 1, 4)));
    EXPECT_EQ(btn.Frames(TImgBtnState::Disabled).size(), 3u);
    EXPECT_EQ(btn.Picture(), shown);
    EXPECT_EQ(btn.State(), TImgBtnState::Up);
}

TEST_F(ImgBtnTest, EnablingAStripButtonShowsAFrameNotTheWholeStrip)
{
    Make(2, 1);
    btn.SetAutoSize(true);
    btn.SetFramesCount(3);
    const std::vector<QImage> f = NumberedFrames(3, 2, 1, 1);
    btn.SetUpPict(MakeStrip(f));
    btn.SetDisPict(Solid(2, 1, qRgb(4, 0, 0)));
    btn.OnTimer(); // shows frame 0, index now 1
    btn.SetEnabled(false);
    btn.SetEnabled(true);
    EXPECT_EQ(btn.size(), QSize(2, 1));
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

    btn.SetFramesCount(0);
    EXPECT_EQ(btn.FramesCount(), 1u);
    EXPECT_EQ(btn.FrameIndex(), 0u);
    EXPECT_TRUE(btn.FramesPrepared());
    btn.OnTimer();
    EXPECT_EQ(btn.FrameIndex(), 0u);

    btn.SetFramesCount(5);
    EXPECT_EQ(btn.FramesCount(), 5u);
    EXPECT_FALSE(btn.FramesPrepared());
}

TEST_F(ImgBtnTest, AutoSizeFollowsTheShownPictureAndUnknownSendersAreRejected)
{
    Make(10, 10);
    btn.SetAutoSize(true);
    btn.SetPicture(Solid(30, 20, qRgb(1, 2, 3)));
    EXPECT_EQ(btn.size(), QSize(30, 20));

    const QImage stranger;
    try {
        btn.OnChange(&stranger);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid picture!");
    }
}

} // namespace
