// The Win32 face's cost of one total progress bar paint and one Start button
// animation tick, as the foreground form draws them: the core's composition and
// GDI drawing into the off-screen picture of the repainted area. Beside the tick
// as it cost when every tick repainted the whole form. Run under Wine by
// bench/wine_controls_bench.sh, beside the Qt face's bench_controls.
#include "Win32Controls.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

RgbaImage Gradient(int w, int h, int alphaFrom)
{
    RgbaImage image(w, h, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.pixels[y * w + x] =
                Argb(alphaFrom + (x + y) % (256 - alphaFrom), x & 0xff, y & 0xff, (x ^ y) & 0xff);
    return image;
}

template <class T> T* Add(std::vector<std::unique_ptr<Win32Control>>& controls, RECT bounds)
{
    auto control = std::make_unique<T>();
    control->bounds = bounds;
    T* raw = control.get();
    controls.push_back(std::move(control));
    return raw;
}

// Microseconds per call of `op`: the median of nine rounds of a quarter second.
double MicrosecondsPer(const std::function<void()>& op)
{
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> rounds;
    for (int round = 0; round < 9; ++round) {
        long calls = 0;
        QueryPerformanceCounter(&start);
        do {
            op();
            ++calls;
            QueryPerformanceCounter(&now);
        } while (now.QuadPart - start.QuadPart < frequency.QuadPart / 4);
        rounds.push_back(1e6 * double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart) / double(calls));
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

} // namespace

int main()
{
    // The demo form's foreground controls where it places them.
    std::vector<std::unique_ptr<Win32Control>> controls;
    // The foreground form draws the background picture under its controls.
    Add<Win32Image>(controls, {0, 0, 930, 843})->SetPicture(Gradient(930, 843, 0));
    auto* total = Add<Win32ProgressBar>(controls, {182, 529, 182 + 566, 529 + 32});
    total->model.SetBackground(Gradient(566, 32, 255));
    total->model.SetBar(Gradient(566, 32, 255));
    total->model.SetPeak(Gradient(20, 32, 0));
    total->model.SetDecoration(Gradient(566, 32, 0));
    total->model.SetPeakX(-53);
    total->SetMax(100);
    for (RECT r : {RECT{523, 562, 549, 588}, RECT{381, 562, 407, 588}, RECT{774, 487, 795, 504}, RECT{800, 487, 821, 504}}) {
        auto* b = Add<Win32ImgBtn>(controls, r);
        b->model.Resize(r.right - r.left, r.bottom - r.top);
        b->model.SetUpPict(Gradient(r.right - r.left, r.bottom - r.top, 0));
    }
    constexpr int W = 104, H = 99, N = 90;
    auto* start = Add<Win32ImgBtn>(controls, {413, 561, 413 + W, 561 + H});
    start->model.Resize(W, H);
    start->model.SetAutoSize(true);
    start->model.SetFramesCount(N);
    start->model.SetInterval(30);
    const RgbaImage strip = Gradient(W, H * N, 0);
    start->model.SetUpPict(strip);
    start->model.SetOverPict(strip);
    start->model.OnTimer(); // the first tick cuts the strips; the ticks after it are measured
    struct LabelAt {
        RECT r;
        const char16_t* caption;
        int height;
    };
    for (const LabelAt& l : {LabelAt{{216, 509, 650, 528}, u"Downloading maps\\first.map", -15},
                             LabelAt{{656, 509, 714, 528}, u"42%", -15}, LabelAt{{216, 572, 326, 593}, u"1.2 MB/s", -12},
                             LabelAt{{574, 573, 714, 594}, u"12 MB / 30 MB", -12}}) {
        auto* label = Add<Win32Label>(controls, l.r);
        label->SetFont(u"Tahoma", l.height, true, Argb(255, 0xc4, 0xb2, 0x9b));
        label->SetCaption(l.caption);
    }

    HDC screen = GetDC(nullptr);
    HDC form = CreateCompatibleDC(screen);
    HBITMAP picture = CreateCompatibleBitmap(screen, 930, 843);
    SelectObject(form, picture);
    const RECT whole{0, 0, 930, 843};
    int64_t position = 0;

    const double bar = MicrosecondsPer([&] {
        position = (position + 7) % 100;
        total->SetPosition(position);
        PaintControls(form, total->bounds, controls);
    });
    const double tick = MicrosecondsPer([&] {
        start->model.OnTimer();
        PaintControls(form, start->bounds, controls);
    });
    const double tickWholeForm = MicrosecondsPer([&] {
        start->model.OnTimer();
        PaintControls(form, whole, controls);
    });
    std::printf("bar paint (composition and GDI, the bar's area)    %9.1f us\n", bar);
    std::printf("button tick (next frame and GDI, the button's area) %9.1f us\n", tick);
    std::printf("button tick repainting the whole form               %9.1f us\n", tickWholeForm);
    DeleteDC(form);
    DeleteObject(picture);
    ReleaseDC(nullptr, screen);
    return 0;
}
