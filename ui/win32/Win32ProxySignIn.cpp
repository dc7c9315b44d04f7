#include "Win32ProxySignIn.h"

#include "MainThread.h"
#include "Text.h"

#include "Win32.h"

#include <cstdint>
#include <vector>

namespace {

const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// A dialog template in memory, as DialogBoxIndirectParamW reads it: the dialog's
// header, then each control's, every one on a 4-byte boundary; sizes in dialog
// units, so that the system's font decides the pixels.
class DialogTemplate {
public:
    DialogTemplate(DWORD style, DWORD exStyle, short width, short height, int controls)
    {
        Add<DWORD>(style | DS_SETFONT);
        Add<DWORD>(exStyle);
        Add<WORD>(static_cast<WORD>(controls));
        Add<short>(0);
        Add<short>(0);
        Add<short>(width);
        Add<short>(height);
        Add<WORD>(0); // no menu
        Add<WORD>(0); // the dialog class
        Add<WORD>(0); // the caption is set once it is open
        Add<WORD>(9);
        Text(L"MS Shell Dlg 2");
    }
    // `kind` is the predefined class's atom: 0x80 button, 0x81 edit, 0x82 static.
    void Control(WORD kind, WORD id, DWORD style, short x, short y, short cx, short cy)
    {
        Align();
        Add<DWORD>(style | WS_CHILD | WS_VISIBLE);
        Add<DWORD>(0);
        Add<short>(x);
        Add<short>(y);
        Add<short>(cx);
        Add<short>(cy);
        Add<WORD>(id);
        Add<WORD>(0xFFFF);
        Add<WORD>(kind);
        Add<WORD>(0); // no text: set once it is open
        Add<WORD>(0); // no creation data
    }
    const DLGTEMPLATE* Get()
    {
        Align();
        return reinterpret_cast<const DLGTEMPLATE*>(words_.data());
    }

private:
    template <class T> void Add(T value)
    {
        static_assert(sizeof(T) % 2 == 0);
        const auto* p = reinterpret_cast<const WORD*>(&value);
        words_.insert(words_.end(), p, p + sizeof(T) / 2);
    }
    void Text(const wchar_t* text)
    {
        for (; *text; ++text)
            Add<WORD>(static_cast<WORD>(*text));
        Add<WORD>(0);
    }
    void Align()
    {
        if (words_.size() % 2)
            Add<WORD>(0);
    }
    std::vector<WORD> words_; // WORDs keep the start 4-byte aligned as the system wants it
};

enum : WORD { Prompt = 100, UserLabel = 103, PasswordLabel = 104 };

struct Exchange {
    const ProxySignInQuestion* question;
    std::optional<StoredCredentials> answer;
};

std::string FieldText(HWND dialog, int id)
{
    const HWND field = GetDlgItem(dialog, id);
    std::vector<wchar_t> text(static_cast<size_t>(GetWindowTextLengthW(field)) + 1);
    GetWindowTextW(field, text.data(), static_cast<int>(text.size()));
    std::string utf8 = Utf16ToUtf8(std::u16string(text.begin(), text.end() - 1));
    SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    return utf8;
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        const ProxySignInQuestion& q = *reinterpret_cast<Exchange*>(lParam)->question;
        SetWindowTextW(dialog, Wide(q.caption));
        SetDlgItemTextW(dialog, Prompt, Wide(q.text));
        SetDlgItemTextW(dialog, UserLabel, Wide(q.user));
        SetDlgItemTextW(dialog, PasswordLabel, Wide(q.password));
        SetDlgItemTextW(dialog, IDOK, Wide(q.ok));
        SetDlgItemTextW(dialog, IDCANCEL, Wide(q.cancel));
        // Over the other windows: the player is asked by a window they did not open.
        SetForegroundWindow(dialog);
        return TRUE; // the focus to the first field
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            auto* exchange = reinterpret_cast<Exchange*>(GetWindowLongPtrW(dialog, DWLP_USER));
            exchange->answer = StoredCredentials{FieldText(dialog, ProxySignInUser), FieldText(dialog, ProxySignInPassword)};
            SetDlgItemTextW(dialog, ProxySignInPassword, L"");
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

} // namespace

std::optional<StoredCredentials> Win32ProxySignIn::Ask(const ProxySignInQuestion& question)
{
    Exchange exchange{&question, std::nullopt};
    MainThread().Synchronize([&] {
        const DWORD layout = question.rightToLeft ? WS_EX_LAYOUTRTL | WS_EX_RTLREADING : 0;
        DialogTemplate form(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, layout, 230, 104, 7);
        form.Control(0x82, Prompt, SS_LEFT, 8, 8, 214, 28);
        form.Control(0x82, UserLabel, SS_LEFT, 8, 42, 60, 10);
        form.Control(0x81, ProxySignInUser, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 70, 40, 152, 13);
        form.Control(0x82, PasswordLabel, SS_LEFT, 8, 60, 60, 10);
        form.Control(0x81, ProxySignInPassword, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, 70, 58,
                     152, 13);
        form.Control(0x80, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 118, 82, 50, 14);
        form.Control(0x80, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 172, 82, 50, 14);
        DialogBoxIndirectParamW(GetModuleHandleW(nullptr), form.Get(), nullptr, &DialogProc,
                                reinterpret_cast<LPARAM>(&exchange));
    });
    return exchange.answer;
}
