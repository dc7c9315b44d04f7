#pragma once
// The form's controls in the Win32 face: windowless, drawn with GDI by the
// foreground window's paint, each around its core model. A change invalidates
// the control's rectangle of its window.
#include "run/Controls.h"
#include "ImgBtnModel.h"
#include "ProgressBarModel.h"
#include "RgbaImage.h"
#include "TextFit.h"

#include "Win32.h"

#include <memory>
#include <string>
#include <vector>

class Win32Control {
public:
    virtual ~Win32Control() = default;
    virtual void Paint(HDC dc) = 0;
    void Invalidate() const;
    // Tells screen readers of a change (NotifyWinEvent), for a control they know.
    void TellReaders(DWORD event) const;
    // A model that sized itself (a background picture, AutoSize) moves the right and bottom edges.
    void Resize(int width, int height);

    HWND window = nullptr;
    std::string name;
    std::string cls;
    RECT bounds{};
    bool visible = true;
    int tag = 0;
    // Its child id in the form's accessible object (Accessible.cpp); 0: none.
    LONG accessibleChild = 0;
};

class Win32Image : public Win32Control {
public:
    Win32Image() = default;
    Win32Image(const Win32Image&) = delete;
    Win32Image& operator=(const Win32Image&) = delete;
    ~Win32Image() override;
    void SetPicture(RgbaImage picture);
    const RgbaImage& Picture() const { return picture_; }
    // Draws the part of the picture that lies in what dc shows (its clip box).
    void Paint(HDC dc) override;

private:
    RgbaImage picture_;
    // The picture premultiplied as GDI blends it, made once: the form's background
    // lies under every repaint, and each would otherwise copy all of it twice.
    HBITMAP bitmap_ = nullptr;
};

class Win32Panel : public Win32Control {
public:
    void Paint(HDC) override {}
};

class Win32Label : public Win32Control, public ILabel {
public:
    ~Win32Label() override;
    void SetCaption(const std::u16string& caption) override;
    std::u16string Caption() const override { return caption_; }
    void SetVisible(bool visible) override;
    bool Visible() const override { return visible; }
    void SetTag(int t) override { tag = t; }
    int Tag() const override { return tag; }
    void SetVariablePart(const std::u16string& part) override { part_ = part; }
    std::u16string VariablePart() const override { return part_; }

    // The font: face, height (negative: character height), weight, colour.
    void SetFont(const std::u16string& face, int height, bool bold, uint32_t colour);
    void SetFace(const std::u16string& face);
    // The character height (negative) or cell height, face and the rest kept (a new scale).
    void SetHeight(int height);
    void Paint(HDC dc) override;

    // As the form lays it out (TextDirection.h): its alignment, bold (left to
    // right whatever its text in a language written so), and whether its
    // alignment is mirrored in a language written right to left.
    bool alignRight = false;
    bool bold = false;
    bool mirror = true;
    // The window's language is written right to left.
    void SetLanguageRightToLeft(bool rightToLeft);
    // Its changes are announced to readers as they come (the status line).
    bool live = false;

private:
    void MakeFont();
    HFONT CreateFace(int height) const;
    UINT Format() const;
    // Where the caption's ink lies when drawn from the label's top at this character height.
    InkRows MeasureInk(int pixels) const;
    std::u16string caption_;
    std::u16string part_;
    std::u16string face_;
    std::u16string shownFace_; // face_, or the fallback face for a caption face_ cannot show
    int height_ = -11;
    bool bold_ = false;
    uint32_t colour_ = 0xff000000u;
    HFONT font_ = nullptr;
    TextFit fit_;              // the fallback face's size and place; unused for the label's own face
    bool languageRtl_ = false;
};

class Win32ProgressBar : public Win32Control, public IProgressBar {
public:
    Win32ProgressBar();
    int64_t Max() const override { return model.Max(); }
    int64_t Position() const override { return model.Position(); }
    void SetMax(int64_t max) override;
    void SetPosition(int64_t position) override;
    void Paint(HDC dc) override;
    ProgressBarModel model;
};

class Win32ImgBtn : public Win32Control, public IButton {
public:
    Win32ImgBtn();
    ~Win32ImgBtn() override;
    void SetEnabled(bool enabled) override;
    bool Enabled() const override { return model.Enabled(); }
    // With the keyboard's focus the picture carries the focus ring.
    void Paint(HDC dc) override;
    bool focused = false;
    // Starts the animation timer on the window; the window sends WM_TIMER with
    // this button's timer id back to OnTimer.
    void StartTimer(UINT_PTR id);
    UINT_PTR timerId = 0;
    ImgBtnModel model;
};

// Draws what the controls show of `area` (client coordinates) into dc: composed
// off screen first, so that progress does not flicker, and only as large as the
// area, so that a button's animation frame costs its own rectangle and not the
// whole form. What no control covers stays white, the form's transparent colour.
void PaintControls(HDC dc, const RECT& area, const std::vector<std::unique_ptr<Win32Control>>& controls);
