// How the two windows make one in the Win32 face: painting, dragging through
// WM_NCHITTEST, moving together through WM_MOVE, and the buttons' mouse input.
#include "MainForm.h"

#include <windowsx.h>

namespace {
bool UnderWine()
{
    static const bool wine = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

// The size of the part of the window that lies within the screen.
SIZE OnScreen(HWND window)
{
    RECT r{}, shown{};
    GetWindowRect(window, &r);
    const RECT screen{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                      GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                      GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    if (!IntersectRect(&shown, &r, &screen))
        return {};
    return {shown.right - shown.left, shown.bottom - shown.top};
}
} // namespace

LRESULT CALLBACK TMainForm::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l)
{
    auto* form = reinterpret_cast<TMainForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form)
        return DefWindowProcW(window, message, w, l);
    return form->Dispatch(message, w, l);
}

LRESULT TMainForm::Dispatch(UINT message, WPARAM w, LPARAM l)
{
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_NCHITTEST:
        return WMNCHitTest(l);
    case WM_MOVE:
        KeepKeyOnNewSurface();
        WMMove();
        return 0;
    case WM_TIMER:
        for (const auto& c : controls_)
            if (auto* b = dynamic_cast<Win32ImgBtn*>(c.get()); b && b->timerId == w) {
                b->model.OnTimer();
                break;
            }
        return 0;
    case WM_MOUSEMOVE:
        MouseMove(GET_X_LPARAM(l), GET_Y_LPARAM(l));
        return 0;
    case WM_MOUSELEAVE:
        if (hovered_)
            hovered_->model.OnMouseLeave();
        hovered_ = nullptr;
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
        const int x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l);
        if (Win32ImgBtn* b = ButtonAt(x, y)) {
            b->model.MouseDown(message == WM_LBUTTONDOWN ? MouseButton::Left : MouseButton::Right,
                               x - b->bounds.left, y - b->bounds.top);
            if (message == WM_LBUTTONDOWN) {
                captured_ = b;
                SetCapture(window_);
            }
        }
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        const int x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l);
        Win32ImgBtn* b = message == WM_LBUTTONUP && captured_ ? captured_ : ButtonAt(x, y);
        if (message == WM_LBUTTONUP) {
            captured_ = nullptr;
            ReleaseCapture();
        }
        if (b && b->model.MouseUp(message == WM_LBUTTONUP ? MouseButton::Left : MouseButton::Right,
                                  x - b->bounds.left, y - b->bounds.top))
            Click(b);
        else if (!b && message == WM_RBUTTONUP) {
            POINT screen{x, y};
            ClientToScreen(window_, &screen);
            ShowContextMenu(screen);
        }
        return 0;
    }
    case WM_CONTEXTMENU: {
        // From the keyboard (no position: under the window's corner) or a drag area.
        POINT screen{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        if (screen.x == -1 && screen.y == -1) {
            screen = {0, 0};
            ClientToScreen(window_, &screen);
        }
        ShowContextMenu(screen);
        return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (KeyDown(w))
            return 0;
        return DefWindowProcW(window_, message, w, l);
    case kPressMessage:
        if (w < controls_.size())
            if (auto* b = dynamic_cast<Win32ImgBtn*>(controls_[w].get()); b && b->Enabled())
                Click(b);
        return 0;
    case WM_GETOBJECT:
        return AnswerGetObject(w, l);
    case WM_DPICHANGED:
        // The window met a monitor of another scale: laid out anew at it, where Windows suggests.
        Rescale(RoundedMulDiv(LOWORD(w), 100, 96), *reinterpret_cast<const RECT*>(l));
        return 0;
    case WM_CLOSE:
        if (this == MainForm)
            PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window_, message, w, l);
    }
}

void TMainForm::Paint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window_, &ps);
    if (paintKeyOnly_)
        FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    else
        PaintControls(dc, ps.rcPaint, controls_);
    EndPaint(window_, &ps);
}

void TMainForm::KeyAndCut()
{
    SetWindowLongPtrW(window_, GWL_EXSTYLE, GetWindowLongPtrW(window_, GWL_EXSTYLE) | WS_EX_LAYERED);
    SetLayeredWindowAttributes(window_, RGB(255, 255, 255), 0, LWA_COLORKEY);
    // Wine gives a colour-keyed window the shape of its pixels that are not the
    // key, all of them, the region's outside too, where they keep what was
    // drawn there before the region came (nothing: black). So the window is
    // shown first, in its place over the background window, painted white
    // throughout; the region set then keeps the white outside it. Windows
    // shows nothing of a window that is all key colour, and keys and clips as
    // before, so what it shows is the same as with the region set first.
    if (MainForm && MainForm != this) {
        RECT owner{};
        GetWindowRect(MainForm->window_, &owner);
        SetWindowPos(window_, HWND_TOP, owner.left, owner.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    }
    paintKeyOnly_ = true;
    ShowWindow(window_, SW_SHOWNA);
    UpdateWindow(window_);
    paintKeyOnly_ = false;
    BuildRegion();
    onScreen_ = OnScreen(window_);
    cut_ = true;
}

void TMainForm::PaintKeyThenCut()
{
    SetWindowRgn(window_, nullptr, FALSE);
    paintKeyOnly_ = true;
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    paintKeyOnly_ = false;
    BuildRegion();
    // A smaller region exposes nothing: what lies within it is painted anew.
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void TMainForm::KeepKeyOnNewSurface()
{
    // Wine gives the window a new drawing surface, black throughout, whenever
    // the part of it within the screen changes (moved across the screen's edge
    // and back); outside the region it would stay black, and shaped in. Cut
    // again the way KeyAndCut does. Windows keeps the window's pixels and runs
    // none of this: a moment without the region would show there.
    if (this != MainFormFG || !cut_ || !UnderWine())
        return;
    const SIZE shown = OnScreen(window_);
    if (shown.cx == onScreen_.cx && shown.cy == onScreen_.cy)
        return;
    onScreen_ = shown;
    PaintKeyThenCut();
}

LRESULT TMainForm::WMNCHitTest(LPARAM l)
{
    if (!IsWindowEnabled(window_))
        return 0; // nowhere
    if (this == MainForm) {
        dragFromForeground = false;
        return HTCAPTION;
    }
    RECT r{};
    GetWindowRect(window_, &r);
    dragFromForeground = hitMask.Contains(GET_X_LPARAM(l) - r.left, GET_Y_LPARAM(l) - r.top);
    if (dragFromForeground)
        return HTCAPTION;
    return DefWindowProcW(window_, WM_NCHITTEST, 0, l);
}

void TMainForm::WMMove()
{
    if (!IsWindowEnabled(window_))
        return;
    if (this == MainFormFG && !dragFromForeground)
        return;
    RECT r{};
    if (!GetWindowRect(window_, &r))
        return;
    TMainForm* other = (this == MainForm && MainFormFG) ? MainFormFG : MainForm;
    if (!other || other == this)
        return;
    SetWindowPos(other->window_, HWND_TOP, r.left, r.top, 0, 0, SWP_NOSIZE);
}

Win32ImgBtn* TMainForm::ButtonAt(int x, int y) const
{
    // The last control drawn is the one on top.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        const Win32Control& c = **it;
        if (!c.visible || x < c.bounds.left || x >= c.bounds.right || y < c.bounds.top || y >= c.bounds.bottom)
            continue;
        return dynamic_cast<Win32ImgBtn*>(it->get());
    }
    return nullptr;
}

void TMainForm::MouseMove(int x, int y)
{
    Win32ImgBtn* b = ButtonAt(x, y);
    if (b == hovered_)
        return;
    if (hovered_)
        hovered_->model.OnMouseLeave();
    hovered_ = b;
    if (hovered_) {
        hovered_->model.OnMouseEnter();
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window_, 0};
        TrackMouseEvent(&track);
    }
}
