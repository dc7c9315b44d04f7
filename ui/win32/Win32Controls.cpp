#include "Win32Controls.h"
#include "FaceChoice.h"
#include "FocusRing.h"
#include "Gdi.h"
#include "TextDirection.h"

#include <algorithm>

namespace {
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
} // namespace

void Win32Control::Invalidate() const
{
    if (window)
        InvalidateRect(window, &bounds, FALSE);
}

void Win32Control::TellReaders(DWORD event) const
{
    if (window && accessibleChild)
        NotifyWinEvent(event, window, OBJID_CLIENT, accessibleChild);
}

void Win32Control::Resize(int width, int height)
{
    Invalidate();
    bounds.right = bounds.left + width;
    bounds.bottom = bounds.top + height;
    Invalidate();
}

Win32Image::~Win32Image()
{
    if (bitmap_)
        DeleteObject(bitmap_);
}

void Win32Image::SetPicture(RgbaImage picture)
{
    picture_ = std::move(picture);
    if (bitmap_)
        DeleteObject(bitmap_);
    bitmap_ = nullptr;
    Invalidate();
}

void Win32Image::Paint(HDC dc)
{
    if (picture_.IsNull())
        return;
    RECT shown{}, part{};
    GetClipBox(dc, &shown);
    const RECT placed{bounds.left, bounds.top, bounds.left + picture_.width, bounds.top + picture_.height};
    if (!IntersectRect(&part, &shown, &placed))
        return;
    if (!bitmap_)
        bitmap_ = CreateDib(dc, picture_.alpha ? Premultiplied(picture_) : picture_, nullptr);
    if (!bitmap_)
        return;
    DrawDibPart(dc, part, bitmap_, part.left - placed.left, part.top - placed.top, picture_.alpha);
}

Win32Label::~Win32Label()
{
    if (font_)
        DeleteObject(font_);
}

void Win32Label::SetCaption(const std::u16string& caption)
{
    const bool changed = caption != caption_;
    caption_ = caption;
    // A caption in the fallback face is fitted to the label one by one.
    if (FaceFor(face_, caption_) != shownFace_ || shownFace_ != face_)
        MakeFont();
    Invalidate();
    if (changed) {
        TellReaders(EVENT_OBJECT_NAMECHANGE);
        if (live)
            TellReaders(EVENT_OBJECT_LIVEREGIONCHANGED);
    }
}

void Win32Label::SetVisible(bool v)
{
    visible = v;
    Invalidate();
}

void Win32Label::SetFont(const std::u16string& face, int height, bool bold, uint32_t colour)
{
    face_ = face;
    height_ = height;
    bold_ = bold;
    colour_ = colour;
    MakeFont();
}

void Win32Label::SetHeight(int height)
{
    height_ = height;
    MakeFont();
}

void Win32Label::SetFace(const std::u16string& face)
{
    face_ = face;
    MakeFont();
}

HFONT Win32Label::CreateFace(int height) const
{
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = bold_ ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    lstrcpynW(lf.lfFaceName, W(shownFace_), LF_FACESIZE);
    return CreateFontIndirectW(&lf);
}

void Win32Label::MakeFont()
{
    if (font_)
        DeleteObject(font_);
    // GDI on Windows finds another face for letters this one lacks; Wine's does
    // not, and draws empty boxes, so the label picks a face that has them.
    shownFace_ = FaceFor(face_, caption_);
    fit_ = {-height_, 0};
    // The fallback face's letters reach beyond the line the label was made for.
    if (shownFace_ != face_ && height_ < 0 && !caption_.empty())
        fit_ = FitText(-height_, bounds.bottom - bounds.top, [this](int pixels) { return MeasureInk(pixels); });
    font_ = CreateFace(shownFace_ != face_ ? -fit_.pixels : height_);
    Invalidate();
}

UINT Win32Label::Format() const
{
    const LabelLayout layout = LayoutLabel(alignRight, bold, mirror, languageRtl_, caption_);
    return DT_SINGLELINE | DT_NOPREFIX | DT_TOP | (layout.alignRight ? DT_RIGHT : DT_LEFT) |
           (layout.rightToLeft ? DT_RTLREADING : 0);
}

void Win32Label::SetLanguageRightToLeft(bool rightToLeft)
{
    languageRtl_ = rightToLeft;
    Invalidate();
}

InkRows Win32Label::MeasureInk(int pixels) const
{
    // Drawn white on black as the label draws it, a label's height below the
    // top of a picture three labels tall, which then holds ink above and below it.
    const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    InkRows rows;
    if (width <= 0 || height <= 0)
        return rows;
    RgbaImage black(width, height * 3, false);
    for (uint32_t& p : black.pixels)
        p = 0xff000000u;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDib(screen, black, &bits);
    HFONT font = CreateFace(-pixels);
    if (memory && bitmap && font) {
        HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
        HGDIOBJ oldFont = SelectObject(memory, font);
        SetBkMode(memory, TRANSPARENT);
        SetTextColor(memory, RGB(255, 255, 255));
        RECT r{0, height, width, height * 2};
        DrawTextW(memory, W(caption_), static_cast<int>(caption_.size()), &r, Format() | DT_NOCLIP);
        GdiFlush();
        const auto* p = static_cast<const uint32_t*>(bits);
        rows.top = height * 3;
        for (int y = 0; y < height * 3; ++y)
            for (int x = 0; x < width; ++x)
                if (p[y * width + x] & 0x00ffffffu) {
                    rows.top = std::min(rows.top, y - height);
                    rows.bottom = y - height + 1;
                    break;
                }
        if (rows.bottom <= rows.top)
            rows = {};
        SelectObject(memory, oldFont);
        SelectObject(memory, oldBitmap);
    }
    if (font)
        DeleteObject(font);
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return rows;
}

void Win32Label::Paint(HDC dc)
{
    if (!visible || caption_.empty())
        return;
    HGDIOBJ old = font_ ? SelectObject(dc, font_) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(RedOf(colour_), GreenOf(colour_), BlueOf(colour_)));
    RECT r = bounds;
    // Moved (fit_.shift) so that the ink lies within the label, which clips it.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
    OffsetRect(&r, 0, fit_.shift);
    const UINT format = Format();
    if ((format & DT_RTLREADING) && (format & DT_RIGHT)) {
        // Placed from its right end by the text's own alignment: Wine's DrawText
        // measures a right-to-left line before shaping it, wider than it is drawn,
        // and would start it that much too far left.
        SetTextAlign(dc, TA_RIGHT | TA_TOP | TA_RTLREADING);
        ExtTextOutW(dc, r.right, r.top, ETO_RTLREADING, nullptr, W(caption_), static_cast<UINT>(caption_.size()), nullptr);
    } else {
        DrawTextW(dc, W(caption_), static_cast<int>(caption_.size()), &r, format | DT_NOCLIP);
    }
    RestoreDC(dc, saved);
    if (old)
        SelectObject(dc, old);
}

Win32ProgressBar::Win32ProgressBar()
{
    model.onPainted = [this] { Invalidate(); };
    model.onResized = [this](int w, int h) { Resize(w, h); };
}

void Win32ProgressBar::SetMax(int64_t max)
{
    model.SetMax(max);
    TellReaders(EVENT_OBJECT_VALUECHANGE);
}

void Win32ProgressBar::SetPosition(int64_t position)
{
    const bool changed = position != model.Position();
    model.SetPosition(position);
    if (changed)
        TellReaders(EVENT_OBJECT_VALUECHANGE);
}

void Win32ProgressBar::Paint(HDC dc)
{
    model.Resize(bounds.right - bounds.left, bounds.bottom - bounds.top);
    DrawOpaque(dc, bounds.left, bounds.top, model.Composed());
}

Win32ImgBtn::Win32ImgBtn()
{
    model.onShown = [this] { Invalidate(); };
    model.onResized = [this](int w, int h) { Resize(w, h); };
    model.onInterval = [this](uint32_t ms) {
        if (!window || !timerId)
            return;
        if (ms == 0)
            KillTimer(window, timerId);
        else
            SetTimer(window, timerId, ms, nullptr);
    };
}

Win32ImgBtn::~Win32ImgBtn()
{
    if (window && timerId)
        KillTimer(window, timerId);
}

void Win32ImgBtn::StartTimer(UINT_PTR id)
{
    timerId = id;
    if (model.Interval() != 0)
        SetTimer(window, timerId, model.Interval(), nullptr);
}

void Win32ImgBtn::SetEnabled(bool enabled)
{
    const bool changed = enabled != model.Enabled();
    model.SetEnabled(enabled);
    if (changed)
        TellReaders(EVENT_OBJECT_STATECHANGE);
}

void Win32ImgBtn::Paint(HDC dc)
{
    // Held for the paint, so that a picture change meanwhile cannot free the pixels.
    const ImgBtnModel::Frame shown = model.Shown();
    // A button disabled meanwhile (Start while a run goes) shows no ring: no key presses it.
    if (focused && model.Enabled())
        DrawBlended(dc, bounds.left, bounds.top, WithFocusRing(*shown));
    else
        DrawBlended(dc, bounds.left, bounds.top, *shown);
}

void PaintControls(HDC dc, const RECT& area, const std::vector<std::unique_ptr<Win32Control>>& controls)
{
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0)
        return;
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The off-screen picture starts at the area's corner; controls draw in client coordinates.
    SetViewportOrgEx(memory, -area.left, -area.top, nullptr);
    FillRect(memory, &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    for (const auto& c : controls) {
        RECT meet{};
        if (c->visible && IntersectRect(&meet, &c->bounds, &area))
            c->Paint(memory);
    }
    BitBlt(dc, area.left, area.top, width, height, memory, area.left, area.top, SRCCOPY);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
}
