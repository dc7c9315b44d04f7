// The controls' Qt face: what Qt adds to the core's controls (picture formats,
// mouse events, the screen copy of the composed bar).
#include "ALProgressBar.h"
#include "ImgBtn.h"
#include "QtImage.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

// Gives every distinct colour one table entry and writes pixels as indexes into it. Indexed8 holds
// at most 256 colours, so the source must not have more. The table has to be set before the
// pixels, because Qt checks each index against it.
QImage ToIndexed(const QImage& argb)
{
    QImage out(argb.size(), QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (!table.contains(argb.pixel(x, y)))
                table.append(argb.pixel(x, y));
    out.setColorTable(table);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            out.setPixel(x, y, static_cast<uint>(table.indexOf(argb.pixel(x, y))));
    return out;
}

// A two-frame strip whose second row is the XOR difference to the first.
QImage Strip()
{
    QImage strip(2, 2, QImage::Format_ARGB32);
    strip.setPixel(0, 0, qRgba(10, 20, 30, 128));
    strip.setPixel(1, 0, qRgba(40, 50, 60, 255));
    strip.setPixel(0, 1, qRgba(10 ^ 1, 20 ^ 2, 30 ^ 3, 255));
    // Blue stays 60 because the second frame's blue is 0 there, and 60 ^ 0 is 60.
    strip.setPixel(1, 1, qRgba(40 ^ 200, 50 ^ 100, 60, 255));
    return strip;
}

TEST(QtFace, PaletteAndSixteenBitStripsAreCutLikeTruecolourOnes)
{
    // The same strip comes in three pixel formats and must give the same frames. Alpha 128 in the
    // second one has to come from the top row, as the strip's second row holds 255.
    for (const QImage& strip : {Strip(), ToIndexed(Strip()), Strip().convertToFormat(QImage::Format_RGBA64)}) {
        TImgBtn btn;
        btn.Timer()->stop();
        btn.resize(2, 1);
        // Qt holds back the resize event of a widget that is not shown yet, so the model is given
        // its size directly.
        btn.Model().Resize(2, 1);
        btn.Model().SetFramesCount(2);
        btn.SetUpPict(strip);
        const auto& frames = btn.Model().Frames(TImgBtnState::Up);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[1]->Pixel(0, 0), Argb(128, 1, 2, 3));
        EXPECT_EQ(frames[1]->Pixel(1, 0), Argb(255, 200, 100, 0));
    }
}

// Sends the event straight to the button and returns after it was handled, so no event loop is
// needed. The held buttons describe the state after the event, hence none on release.
void Mouse(TImgBtn& b, QEvent::Type type, Qt::MouseButton button, QPoint at)
{
    QMouseEvent e(type, QPointF(at), QPointF(b.mapToGlobal(at)), button,
                  type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&b, &e);
}

TEST(QtFace, APressAndReleaseInsideTheButtonIsOneClick)
{
    TImgBtn btn;
    btn.resize(20, 10);
    int clicks = 0;
    QObject::connect(&btn, &TImgBtn::clicked, [&] { ++clicks; });
    Mouse(btn, QEvent::MouseButtonPress, Qt::LeftButton, {1, 1});
    EXPECT_EQ(btn.Model().State(), TImgBtnState::Down);
    // The release lies outside the 20 x 10 button, so it ends the press without a click.
    Mouse(btn, QEvent::MouseButtonRelease, Qt::LeftButton, {-10, 300});
    EXPECT_EQ(clicks, 0);
    Mouse(btn, QEvent::MouseButtonPress, Qt::LeftButton, {1, 1});
    Mouse(btn, QEvent::MouseButtonRelease, Qt::LeftButton, {5, 5});
    EXPECT_EQ(clicks, 1);
}

TEST(QtFace, TheBarOnScreenIsTheCoreBuffer)
{
    TALProgressBar bar;
    bar.resize(60, 6);
    QImage background(60, 6, QImage::Format_RGB32);
    background.fill(qRgb(10, 20, 30));
    bar.Model().SetBackground(ToRgba(background));
    QImage fill(60, 6, QImage::Format_RGB32);
    fill.fill(qRgb(9, 8, 7));
    bar.LoadBar(fill);
    // Half of 60 columns is 30, so column 10 must show the fill and column 40 the background.
    bar.SetPosition(50);
    bar.show();
    const QImage shot = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(10, 3), qRgb(9, 8, 7));
    EXPECT_EQ(shot.pixel(40, 3), qRgb(10, 20, 30));
    // Both sides are brought to RGB32 first, because images of different formats do not compare
    // equal.
    EXPECT_EQ(shot, bar.Buffer().convertToFormat(QImage::Format_RGB32));
}

} // namespace
