// The form class's life in the Win32 face: the window class, construction from
// the form description, the two creation handlers, the worker's start.
#include "MainForm.h"
#include "Actions.h"
#include "DesktopShortcut.h"
#include "run/DownloaderThread.h"
#include "FormDescription.h"
#include "Gdi.h"
#include "MessageBox.h"
#include "Resample.h"
#include "Platform.h"
#include "Settings.h"
#include "Shape.h"
#include "Taskbar.h"
#include "Text.h"
#include "Worker.h"
#include "WicPng.h"

#include <stdexcept>

// Create sets these through its ref argument and the destructor clears whichever names the dying
// form. FormCreate compares this with MainForm to choose the form's role.
TMainForm* MainForm = nullptr;
TMainForm* MainFormFG = nullptr;
bool dragFromForeground = false;

namespace {
const wchar_t kClassName[] = L"TMainForm";

void RegisterFormClass()
{
    static bool registered = false;
    if (registered)
        return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW; // replaced per instance once it exists
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Without a class brush Windows does not erase the client area, so painting it is left to the
    // form.
    wc.hbrBackground = nullptr;
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);
    registered = true;
}

// DecodePng writes its output only on success, so bytes it cannot read give a default RgbaImage
// here and no error.
RgbaImage Decode(const std::string& png)
{
    RgbaImage image;
    DecodePng(png, image);
    return image;
}

// Null means that the form has no such property. Otherwise the result points at the caller's
// store, so it lasts as long as the store and its content changes with the next call that uses the
// same one.
const RgbaImage* PictureOf(const ControlDescription& c, const char* property, RgbaImage& store)
{
    const auto it = c.pictures.find(property);
    if (it == c.pictures.end())
        return nullptr;
    store = Decode(it->second);
    return &store;
}
} // namespace

// The order matters: the scale can be asked for only once the window exists, and BuildControls
// needs both the window and the scale. A window that cannot be created ends construction with an
// exception.
TMainForm::TMainForm(TMainForm* owner)
{
    const FormDescription form = LoadFormDescription();

    RegisterFormClass();
    const std::u16string caption = Utf8ToUtf16(form.caption);
    // No border; the second window is owned by the first: it stays above it,
    // is minimised with it and has no taskbar button of its own.
    window_ = CreateWindowExW(owner ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW, kClassName,
                              reinterpret_cast<const wchar_t*>(caption.c_str()), WS_POPUP | WS_MINIMIZEBOX, 0, 0,
                              form.clientWidth, form.clientHeight, owner ? owner->window_ : nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (!window_)
        throw std::runtime_error("CreateWindowEx failed");
    // Laid out at the scale of the monitor the window starts on.
    percent_ = ScalePercentOf(window_);
    // The window was created at the form's own size because its scale was not yet known. At 150
    // percent a client width of 400 becomes 600 here. Without a border, window size and client
    // size are the same.
    SetWindowPos(window_, nullptr, 0, 0, Scaled(form.clientWidth, percent_), Scaled(form.clientHeight, percent_),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The pointer goes in before the procedure, so no message reaches WindowProc while
    // GWLP_USERDATA is still empty.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TMainForm::WindowProc));
    BuildControls(form);
    form_ = std::make_unique<FormDescription>(form);
}

TMainForm::~TMainForm()
{
    // The worker (waiting for its thread), then the rest.
    worker.reset();
    // The worker was given this pointer's address and plain pointers to labels, bars and buttons,
    // so these can be cleared only after it has ended.
    taskbarList = nullptr;
    taskbarOwner_.reset();
    ReleaseAccessible();
    // The controls go while the window still exists, because a button's destructor stops its timer
    // on that window.
    controls_.clear();
    if (window_)
        DestroyWindow(window_);
    if (MainFormFG == this)
        MainFormFG = nullptr;
    if (MainForm == this)
        MainForm = nullptr;
}

// Makes one control for each description, in the form's order. controls_ owns them; the named
// members such as StartBtn only borrow, so they must be nulled when controls_ is emptied.
void TMainForm::BuildControls(const FormDescription& form)
{
    // Ids start at 1 because Win32ImgBtn takes a timerId of 0 as no timer. Only buttons use up an
    // id: the first gets 1, the second 2.
    UINT_PTR nextTimer = 1;
    for (const ControlDescription& c : form.controls) {
        std::unique_ptr<Win32Control> control;
        if (c.cls == "TImage") {
            control = std::make_unique<Win32Image>();
        } else if (c.cls == "TALProgressBar") {
            auto bar = std::make_unique<Win32ProgressBar>();
            bar->model.SetMax(c.max);
            control = std::move(bar);
        } else if (c.cls == "TImgBtn") {
            auto button = std::make_unique<Win32ImgBtn>();
            ImgBtnModel& m = button->model;
            m.name = c.name;
            m.SetAutoSize(c.autoSize);
            m.SetFramesCount(static_cast<uint32_t>(c.framesCount));
            // No timer starts yet, since the button has neither window nor id; StartTimer below
            // picks the interval up from the model.
            m.SetInterval(static_cast<uint32_t>(c.interval));
            control = std::move(button);
        } else if (c.cls == "TLabel") {
            auto label = std::make_unique<Win32Label>();
            // This height is the form's unscaled one; LayOut replaces it with the scaled height
            // through SetHeight.
            label->SetFont(Utf8ToUtf16(c.font.face), c.font.height, c.font.bold, c.font.color);
            label->alignRight = c.alignRight;
            label->bold = c.font.bold;
            label->mirror = c.mirror;
            // The control's window is still null, so the caption causes no repaint and no event
            // for screen readers.
            label->SetCaption(Utf8ToUtf16(c.caption));
            control = std::move(label);
        } else {
            // Every class name not handled above ends up as a panel.
            control = std::make_unique<Win32Panel>();
        }
        control->window = window_;
        control->name = c.name;
        control->cls = c.cls;
        control->visible = c.visible;
        control->tag = c.tag;
        LayOut(*control, c, true);
        if (auto* button = dynamic_cast<Win32ImgBtn*>(control.get())) {
            button->model.SetEnabled(c.enabled);
            button->StartTimer(nextTimer++);
        }

        Win32Control* w = control.get();
        const std::string& n = c.name;
        // The cast leaves the member null when a control bears the expected name but is of another
        // class.
        auto label = [&](Win32Label*& member) { member = dynamic_cast<Win32Label*>(w); };
        auto button = [&](Win32ImgBtn*& member) { member = dynamic_cast<Win32ImgBtn*>(w); };
        auto bar = [&](Win32ProgressBar*& member) { member = dynamic_cast<Win32ProgressBar*>(w); };
        if (n == "background") background = dynamic_cast<Win32Image*>(w);
        else if (n == "file_progress") bar(file_progress);
        else if (n == "total_progress") bar(total_progress);
        else if (n == "CloseBtn") button(CloseBtn);
        else if (n == "MinBtn") button(MinBtn);
        else if (n == "ForumBtn") button(ForumBtn);
        else if (n == "FbBtn") button(FbBtn);
        else if (n == "StartBtn") button(StartBtn);
        else if (n == "FullCheckBtn") button(FullCheckBtn);
        else if (n == "engBtn") button(engBtn);
        else if (n == "secondlangBtn") button(secondlangBtn);
        else if (n == "WebsiteBtn") button(WebsiteBtn);
        else if (n == "AccountBtn") button(AccountBtn);
        else if (n == "DiscordBtn") button(DiscordBtn);
        else if (n == "downloadStatus") label(downloadStatus);
        else if (n == "lblStatus") label(lblStatus);
        else if (n == "speedStatus") label(speedStatus);
        else if (n == "fileProgress") label(fileProgress);
        else if (n == "totalProgress") label(totalProgress);
        else if (n == "Percentage") label(Percentage);
        else if (n == "Panel1") Panel1 = dynamic_cast<Win32Panel*>(w);
        // PaintControls draws in this order, so a later control covers an earlier one. The move
        // hands over ownership without moving the object, so the members set above stay valid.
        controls_.push_back(std::move(control));
    }
}

// Works from the unscaled description each time, so repeated changes of scale do not add up
// rounding errors. percent_ must already hold the new scale.
void TMainForm::LayOut(Win32Control& control, const ControlDescription& c, bool first)
{
    const auto S = [this](int length) { return Scaled(length, percent_); };
    RgbaImage store;
    // The form's pictures are drawn at its own size; a button's strip is scaled frame by frame.
    const auto PictureOf = [&](const char* property) -> const RgbaImage* {
        if (!::PictureOf(c, property, store))
            return nullptr;
        store = ControlPictureAtScale(c, store, percent_);
        return &store;
    };
    // Marks the old rectangle for repainting before bounds change; the call at the end marks the
    // new one.
    control.Invalidate();
    // The width is scaled by itself and not derived from a scaled right edge, so it equals the
    // S(c.width) given to the models below despite rounding. At 150 percent, left 100 and width 50
    // give a right edge of 150 + 75 = 225.
    control.bounds = {S(c.left), S(c.top), S(c.left) + S(c.width), S(c.top) + S(c.height)};
    if (auto* image = dynamic_cast<Win32Image*>(&control)) {
        if (PictureOf("Picture"))
            image->SetPicture(store);
    } else if (auto* bar = dynamic_cast<Win32ProgressBar*>(&control)) {
        bar->model.Resize(S(c.width), S(c.height));
        // All four pictures pass through the one store, so each must be loaded before the next is
        // fetched. A missing property loads an empty picture.
        bar->model.LoadBackground(PictureOf("Background") ? store : RgbaImage());
        bar->model.LoadBar(PictureOf("Bar") ? store : RgbaImage());
        bar->model.LoadPeak(PictureOf("Peak") ? store : RgbaImage());
        bar->model.LoadDecoration(PictureOf("Decoration") ? store : RgbaImage());
        bar->model.SetPeakX(S(c.peakOffsetX));
    } else if (auto* button = dynamic_cast<Win32ImgBtn*>(&control)) {
        ImgBtnModel& m = button->model;
        m.Resize(S(c.width), S(c.height));
        // The language's pictures come from the pack (ApplyLanguagePictures).
        m.SetFormPictures(PictureOf, first);
        // The picture may have sized it (AutoSize).
        button->bounds.right = S(c.left) + m.Width();
        button->bounds.bottom = S(c.top) + m.Height();
    } else if (auto* label = dynamic_cast<Win32Label*>(&control)) {
        // Drawn by the font at the scaled size: sharp, not a stretched bitmap.
        label->SetHeight(S(c.font.height));
    }
    control.Invalidate();
}

TMainForm* TMainForm::Create(TMainForm*& ref, TMainForm* owner)
{
    // Assigned before FormCreate, which recognises the background form by this == MainForm. If the
    // constructor throws, ref keeps its old value and the exception goes to the caller.
    ref = new TMainForm(owner);
    TMainForm* form = ref;
    try {
        // A standard exception is reported in a message box, after which the form is still placed,
        // shown and returned.
        form->FormCreate();
    } catch (const std::exception& e) {
        MessageBox(Utf8ToUtf16(e.what()), u"Aurelion", MsgIcon::Error);
    }
    // Measured after FormCreate, since BackgroundCreate resizes the window to its picture.
    RECT r{};
    GetWindowRect(form->window_, &r);
    if (owner) {
        RECT o{};
        GetWindowRect(owner->window_, &o);
        SetWindowPos(form->window_, HWND_TOP, o.left, o.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    } else {
        // Screen centre.
        const int w = r.right - r.left, h = r.bottom - r.top;
        // A window of 1000 by 600 on a screen of 1920 by 1080 lands at 460, 240.
        SetWindowPos(form->window_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                     (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    ShowWindow(form->window_, SW_SHOWNORMAL);
    UpdateWindow(form->window_);
    return form;
}

void TMainForm::FormCreate()
{
    if (this == MainForm)
        BackgroundCreate();
    else
        ForegroundCreate();
}

void TMainForm::BackgroundCreate()
{
    // Settings come first because the shortcut's name and the choice to have one are read from
    // them. If they cannot be loaded, the process ends with exit code 1.
    if (!LoadSettings()) {
        Platform().RequestTerminate();
        Platform().ExitProcess(1);
    }
    const Settings& settings = GlobalSettings();
    if (!settings.noShortcut)
        CreateDesktopIcon(Utf8ToUtf16(Platform().ExecutablePath()), settings.shortcutName,
                          Utf8ToUtf16(Platform().LauncherFolder()), kShortcutDescription);

    pack.Load(ResName(PngPackResourceId));
    const RgbaImage picture = PackImage(-1);
    // PackImage returns the picture at the window's scale already, so its size is used without
    // scaling it again.
    SetWindowPos(window_, nullptr, 0, 0, picture.width, picture.height, SWP_NOMOVE | SWP_NOZORDER);
    // Layered: the picture premultiplied (MulDiv), shown with its per-pixel alpha;
    // fully transparent pixels take no mouse input.
    ShowLayered(window_, picture);
    // The background window keeps no controls.
    while (!controls_.empty())
        controls_.pop_back();
    // These members pointed into controls_ and would dangle after the loop above.
    background = nullptr;
    file_progress = total_progress = nullptr;
    CloseBtn = MinBtn = ForumBtn = FbBtn = StartBtn = FullCheckBtn = engBtn = secondlangBtn = nullptr;
    WebsiteBtn = AccountBtn = DiscordBtn = nullptr;
    downloadStatus = lblStatus = speedStatus = fileProgress = totalProgress = Percentage = nullptr;
    Panel1 = nullptr;
}

// Each step relies on earlier ones: the pack supplies the language's button pictures, LoadFonts
// the family that ApplyLanguage gives the labels. The worker starts last, when everything it is
// handed is ready.
void TMainForm::ForegroundCreate()
{
    pack.Load(ResName(PngPackResourceId));
    LoadFonts();
    ApplyLanguage(u"");
    MakeAccessible();

    background->SetPicture(PackImage(-1));
    // Cut to its controls' region, and white pixels show what lies beneath it.
    KeyAndCut();

    // The foreground window is a tool window without a taskbar button, so progress goes to the
    // main form's window. The result may be null, and taskbarList is then null too.
    taskbarOwner_ = CreateTaskbar(MainForm ? MainForm->window_ : window_);
    taskbarList = taskbarOwner_.get();

    StartBtn->SetEnabled(false);
    FullCheckBtn->SetEnabled(false);

    BuildHitMask();

    StartWorker(false);
}

// Takes a snapshot of the controls' rectangles, visibility, tags and kinds. hitMask does not
// follow later changes, so a new layout needs another call.
void TMainForm::BuildHitMask()
{
    std::vector<ShapeControl> shapes;
    RECT client{};
    GetClientRect(window_, &client);
    for (const auto& c : controls_) {
        ShapeControl s;
        s.bounds = {c->bounds.left, c->bounds.top, c->bounds.right, c->bounds.bottom};
        s.visible = c->visible;
        s.tag = c->tag;
        s.isButton = dynamic_cast<Win32ImgBtn*>(c.get()) != nullptr;
        shapes.push_back(s);
    }
    hitMask = DragMask(client.right, client.bottom, shapes);
}

void TMainForm::BuildRegion()
{
    RECT client{};
    GetClientRect(window_, &client);
    std::vector<ShapeControl> shapes;
    for (const auto& c : controls_) {
        ShapeControl s;
        s.bounds = {c->bounds.left, c->bounds.top, c->bounds.right, c->bounds.bottom};
        s.visible = c->visible;
        s.tag = c->tag;
        s.isBackground = c.get() == background;
        if (auto* button = dynamic_cast<Win32ImgBtn*>(c.get())) {
            s.isButton = true;
            // Borrowed from the button's model, for use only while ForegroundRegion runs below.
            s.picture = &button->model.Picture();
        }
        shapes.push_back(s);
    }
    const RECT& p = Panel1->bounds;
    // The window owns the region from here on.
    SetWindowRgn(window_, ToRegion(ForegroundRegion(client.right, client.bottom, {p.left, p.top, p.right, p.bottom}, shapes)),
                 TRUE);
}

// The worker receives borrowed pointers to this form's controls and texts, so the form must
// outlive it; the destructor therefore resets it first.
void TMainForm::StartWorker(bool fullCheck)
{
    ::StartWorker(worker, {lblStatus, Percentage, downloadStatus, speedStatus, file_progress, total_progress, StartBtn,
                           FullCheckBtn, &texts},
                  &taskbarList, fullCheck);
}
