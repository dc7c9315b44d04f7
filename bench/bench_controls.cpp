// Cost of the two skinned controls' hot paths: one composition of the total
// progress bar, and one animation tick of the Start button.
#include "ALProgressBar.h"
#include "ImgBtn.h"
#include "QtImage.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

QImage Gradient(int w, int h, int alphaFrom)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba(x & 0xff, y & 0xff, (x ^ y) & 0xff, alphaFrom + (x + y) % (256 - alphaFrom)));
    return image;
}

void BM_ProgressBarPaint(benchmark::State& state)
{
    TALProgressBar bar;
    ProgressBarModel& model = bar.Model();
    model.SetBackground(ToRgba(Gradient(566, 32, 255)));
    model.SetBar(ToRgba(Gradient(566, 32, 255)));
    model.SetPeak(ToRgba(Gradient(20, 32, 0)));
    model.SetDecoration(ToRgba(Gradient(566, 32, 0)));
    model.SetPeakX(-53);
    int64_t position = 0;
    for (auto _ : state) {
        position = (position + 7) % 100;
        bar.SetPosition(position); // stores and composes
        benchmark::DoNotOptimize(model.Buffer().pixels.data());
    }
}
BENCHMARK(BM_ProgressBarPaint);

void BM_ImageButtonTick(benchmark::State& state)
{
    constexpr int W = 104, H = 99, N = 90;
    TImgBtn btn;
    btn.resize(W, H);
    btn.Model().Resize(W, H);
    btn.Model().SetAutoSize(true);
    btn.Model().SetFramesCount(N);
    btn.Model().SetInterval(30);
    btn.Timer()->stop();
    const QImage strip = Gradient(W, H * N, 0);
    btn.SetUpPict(strip);
    btn.SetOverPict(strip);
    btn.OnTimer(); // the first tick cuts every picture; measure the ticks after it
    for (auto _ : state) {
        btn.OnTimer();
        benchmark::DoNotOptimize(btn.Model().Picture().pixels.data());
    }
}
BENCHMARK(BM_ImageButtonTick);

// For scale: the one-off cut of a 90-frame strip, which ticks must never repeat.
void BM_ImageButtonCut(benchmark::State& state)
{
    constexpr int W = 104, H = 99, N = 90;
    TImgBtn btn;
    btn.resize(W, H);
    btn.Model().Resize(W, H);
    btn.Model().SetFramesCount(N);
    btn.Timer()->stop();
    const QImage strip = Gradient(W, H * N, 0);
    for (auto _ : state)
        btn.SetUpPict(strip);
}
BENCHMARK(BM_ImageButtonCut)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
