#pragma once
// The launcher window's form class in the Win32 face. Two instances make the
// window: MainForm, a layered window that shows the skin's background picture
// with per-pixel alpha and keeps no controls, and MainFormFG, owned by it, which
// holds the controls, is cut to their shape (SetWindowRgn) and runs the update
// worker. Both are built from the form description "TMAINFORM".
#include "run/Controls.h"
#include "PixelMask.h"
#include "PngPack.h"
#include "Win32Controls.h"

#include "Win32.h"

struct IAccessible;

#include <memory>
#include <string>
#include <vector>

class TDownloaderThread;
struct FormDescription;
struct ControlDescription;

class TMainForm {
public:
    // Builds the form and its controls from the form description; the window
    // exists but is hidden; no worker yet.
    explicit TMainForm(TMainForm* owner);
    ~TMainForm();
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // Creates an instance into ref (set before its FormCreate runs), runs
    // FormCreate and shows it.
    static TMainForm* Create(TMainForm*& ref, TMainForm* owner);

    void FormCreate();
    void StartWorker(bool fullCheck);

    void LoadFonts();
    void LoadFontResource(const std::u16string& name);
    void ApplyLanguage(const std::u16string& suffix);

    void StartBtnClick();
    void FullCheckBtnClick();
    void CloseBtnClick();
    void MinBtnClick();
    void WebsiteBtnClick();
    void DiscordBtnClick();
    void FbBtnClick();
    void AccountBtnClick();
    void ForumBtnClick();
    void engBtnClick();
    void secondlangBtnClick();

    // The context menu at this point of the screen: pause or resume the run, the speed limit.
    void ShowContextMenu(POINT screen);

    HWND Handle() const { return window_; }
    // A picture of the pack at the window's scale (Dpi.cpp); `frames` > 1 for
    // an animation strip, which is scaled frame by frame.
    RgbaImage PackImage(int id, int frames = 1) const;
    // The window's scale in hundredths (100: the form's own size).
    int ScalePercent() const { return percent_; }

    // The keyboard's way through the form (Keyboard.cpp): the button it would
    // press (null: none), giving it the focus, and pressing one the way a click
    // does, after the current message (a reader's request must not wait on it).
    Win32ImgBtn* FocusedButton() const { return focused_; }
    void FocusButton(Win32ImgBtn* button);
    void PressLater(Win32ImgBtn* button);
    static constexpr UINT kPressMessage = WM_APP + 1; // wParam: the button's index among the controls
    // The controls screen readers know, in the form's order: child ids 1, 2, ...
    const std::vector<Win32Control*>& AccessibleChildren() const { return accessibleChildren_; }

    Win32Image* background = nullptr;
    Win32ProgressBar* file_progress = nullptr;
    Win32ImgBtn* CloseBtn = nullptr;
    Win32ProgressBar* total_progress = nullptr;
    Win32ImgBtn* MinBtn = nullptr;
    Win32ImgBtn* ForumBtn = nullptr;
    Win32ImgBtn* FbBtn = nullptr;
    Win32Label* downloadStatus = nullptr;
    Win32ImgBtn* StartBtn = nullptr;
    Win32ImgBtn* FullCheckBtn = nullptr;
    Win32Label* lblStatus = nullptr;
    Win32ImgBtn* engBtn = nullptr;
    Win32ImgBtn* secondlangBtn = nullptr;
    Win32Label* speedStatus = nullptr;
    Win32Label* fileProgress = nullptr;
    Win32Label* totalProgress = nullptr;
    Win32ImgBtn* WebsiteBtn = nullptr;
    Win32ImgBtn* AccountBtn = nullptr;
    Win32ImgBtn* DiscordBtn = nullptr;
    Win32Label* Percentage = nullptr;
    Win32Panel* Panel1 = nullptr;

    ITaskbar* taskbarList = nullptr;
    TextList texts;
    int languageBase = 0;
    TPngPack pack;
    PixelMask hitMask;
    std::unique_ptr<TDownloaderThread> worker;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT Dispatch(UINT message, WPARAM w, LPARAM l);
    void BuildControls(const FormDescription& form);
    // Places a control of the form and gives it its pictures and font at the window's scale.
    void LayOut(Win32Control& control, const ControlDescription& c, bool first);
    // The form laid out anew at another scale (WM_DPICHANGED), in the rectangle Windows suggests.
    void Rescale(int percent, const RECT& suggested);
    void ApplyLanguagePictures();
    void BackgroundCreate();
    void ForegroundCreate();
    void BuildRegion();
    void BuildHitMask();
    void KeyAndCut();
    void PaintKeyThenCut();
    void KeepKeyOnNewSurface();
    void Paint();
    LRESULT WMNCHitTest(LPARAM l);
    void WMMove();
    void MouseMove(int x, int y);
    Win32ImgBtn* ButtonAt(int x, int y) const;
    void Click(Win32ImgBtn* button);
    bool KeyDown(WPARAM key);
    void MoveFocus(bool forward);
    void OpenMenuFromKeyboard();
    void MakeAccessible();
    LRESULT AnswerGetObject(WPARAM w, LPARAM l);
    void ReleaseAccessible();
    void LanguageButtonClick(int tag);

    HWND window_ = nullptr;
    int percent_ = 100; // the scale the form is laid out at
    std::unique_ptr<FormDescription> form_; // as the resource gives it, for a change of scale
    std::vector<std::unique_ptr<Win32Control>> controls_; // in the form description's order
    std::unique_ptr<ITaskbar> taskbarOwner_;
    Win32ImgBtn* hovered_ = nullptr;
    Win32ImgBtn* captured_ = nullptr;
    Win32ImgBtn* focused_ = nullptr;
    std::vector<Win32Control*> accessibleChildren_;
    IAccessible* accessible_ = nullptr; // the form's object for readers, ours to release
    std::u16string faceFamily_; // the family the embedded font file holds
    bool paintKeyOnly_ = false;  // paints the transparent colour alone (KeyAndCut)
    SIZE onScreen_{};            // how much of the window the screen showed at the last cut
    bool cut_ = false;           // KeyAndCut is done; moves from then on may need another cut
};

// The scale of the monitor the window is on, in hundredths (96 dots per inch: 100).
int ScalePercentOf(HWND window);

extern TMainForm* MainForm;
extern TMainForm* MainFormFG;
extern bool dragFromForeground;
