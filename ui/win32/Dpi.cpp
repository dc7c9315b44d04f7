// The form at the scale of the monitor its window is on (the executable's
// manifest declares per-monitor awareness): the window, its controls' places,
// the label fonts and the pictures are laid out at that scale, the pictures
// taken from the pack at the nearest scale it holds and drawn again with the
// core's area filter only when none matches. Text is drawn by the font at its
// real size, never stretched.
#include "FormDescription.h"
#include "Gdi.h"
#include "MainForm.h"
#include "Resample.h"
#include "WicPng.h"

#include <stdexcept>

int ScalePercentOf(HWND window)
{
    // Windows 10's own answer for the window's monitor; older systems have one scale for all.
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpi = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    int dpi = getDpi ? static_cast<int>(getDpi(window)) : 0;
    if (dpi <= 0) {
        HDC screen = GetDC(nullptr);
        dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
    }
    return RoundedMulDiv(dpi > 0 ? dpi : 96, 100, 96);
}

RgbaImage TMainForm::PackImage(int id, int frames) const
{
    const ScaledPicture picture = pack.GetImage(id, percent_);
    RgbaImage image;
    if (!DecodePng(picture.png, image))
        throw std::runtime_error("No such image!");
    return PictureAtScale(image, picture.percent, percent_, frames);
}

void TMainForm::Rescale(int percent, const RECT& suggested)
{
    if (percent <= 0 || !form_)
        return;
    percent_ = percent;
    if (this == MainForm) {
        // The background window: its picture at the new scale, per-pixel alpha as before.
        const RgbaImage picture = PackImage(-1);
        SetWindowPos(window_, nullptr, suggested.left, suggested.top, picture.width, picture.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        ShowLayered(window_, picture);
        return;
    }
    SetWindowPos(window_, nullptr, suggested.left, suggested.top, Scaled(form_->clientWidth, percent_),
                 Scaled(form_->clientHeight, percent_), SWP_NOZORDER | SWP_NOACTIVATE);
    // The same controls (the worker holds them), each laid out anew.
    for (size_t i = 0; i < controls_.size() && i < form_->controls.size(); ++i)
        LayOut(*controls_[i], form_->controls[i], false);
    background->SetPicture(PackImage(-1));
    ApplyLanguagePictures();
    // A button shows a whole strip for a moment once its pictures are set; its
    // frame, at its own size, before the shape is cut from it.
    for (const auto& c : controls_)
        if (auto* button = dynamic_cast<Win32ImgBtn*>(c.get()))
            button->model.OnTimer();
    BuildHitMask();
    // The region at the new scale, cut as on a new drawing surface.
    PaintKeyThenCut();
}
