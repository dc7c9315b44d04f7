// win_read_form.exe EXE: reads the launcher window's foreground form of the
// running program EXE as a screen reader does, through MSAA (WM_GETOBJECT from
// another process), and prints one line for the form and one for each of its
// children: role, name, description, states, value, separated by "|". With
// "press N" after EXE it then asks child N for its default action (a reader's
// "press"). Exit code 0 once read, 1 when no form shows within a minute or it
// gives no accessible object. With "focus" after EXE it asks the form to take
// the focus instead (a reader's way to bring a window to the keyboard). While
// the player's menu is open, one more line says so: "popup menu" and no name.
#include "LauncherForm.h"

#include <oleacc.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {
std::string Utf8(const wchar_t* text, int length = -1)
{
    if (!text)
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    if (length < 0 && !out.empty())
        out.pop_back(); // the terminating zero
    return out;
}

// A text property of the child, asked by `ask` (empty when it has none).
template <class Ask> std::string Text(Ask ask)
{
    BSTR text = nullptr;
    const HRESULT hr = ask(&text);
    std::string out = hr == S_OK && text ? Utf8(text, static_cast<int>(SysStringLen(text))) : "";
    SysFreeString(text);
    return out;
}

std::string States(LONG s)
{
    const std::pair<LONG, const char*> names[] = {{STATE_SYSTEM_UNAVAILABLE, "unavailable"},
                                                  {STATE_SYSTEM_FOCUSABLE, "focusable"},
                                                  {STATE_SYSTEM_FOCUSED, "focused"},
                                                  {STATE_SYSTEM_INVISIBLE, "invisible"},
                                                  {STATE_SYSTEM_READONLY, "readonly"}};
    std::string out;
    for (const auto& [flag, name] : names)
        if (s & flag)
            out += (out.empty() ? "" : ",") + std::string(name);
    return out;
}

void PrintOne(IAccessible* accessible, LONG id)
{
    VARIANT child;
    VariantInit(&child);
    child.vt = VT_I4;
    child.lVal = id;
    std::string role;
    VARIANT v;
    VariantInit(&v);
    if (accessible->get_accRole(child, &v) == S_OK && v.vt == VT_I4) {
        wchar_t text[128] = {};
        GetRoleTextW(static_cast<DWORD>(v.lVal), text, 128);
        role = Utf8(text);
    }
    VariantClear(&v);
    LONG state = 0;
    if (accessible->get_accState(child, &v) == S_OK && v.vt == VT_I4)
        state = v.lVal;
    VariantClear(&v);
    const std::string n = Text([&](BSTR* t) { return accessible->get_accName(child, t); });
    const std::string d = Text([&](BSTR* t) { return accessible->get_accDescription(child, t); });
    const std::string val = Text([&](BSTR* t) { return accessible->get_accValue(child, t); });
    std::printf("%s|%s|%s|%s|%s\n", role.c_str(), n.c_str(), d.c_str(), States(state).c_str(), val.c_str());
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2 && !(argc == 4 && std::wcscmp(argv[2], L"press") == 0) &&
        !(argc == 3 && std::wcscmp(argv[2], L"focus") == 0)) {
        std::fprintf(stderr, "usage: win_read_form EXE [press N | focus]\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const HWND form = FindLauncherForm(argv[1]);
    IAccessible* accessible = nullptr;
    if (!form || AccessibleObjectFromWindow(form, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                            reinterpret_cast<void**>(&accessible)) != S_OK ||
        !accessible) {
        std::fprintf(stderr, "no accessible launcher window\n");
        CoUninitialize();
        return 1;
    }
    int code = 0;
    if (argc == 3) {
        VARIANT self;
        VariantInit(&self);
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        code = accessible->accSelect(SELFLAG_TAKEFOCUS, self) == S_OK ? 0 : 1;
    } else if (argc == 4) {
        VARIANT child;
        VariantInit(&child);
        child.vt = VT_I4;
        child.lVal = _wtoi(argv[3]);
        code = accessible->accDoDefaultAction(child) == S_OK ? 0 : 1;
    } else {
        LONG count = 0;
        accessible->get_accChildCount(&count);
        PrintOne(accessible, CHILDID_SELF);
        for (LONG i = 1; i <= count; ++i)
            PrintOne(accessible, i);
        if (VisibleMenu(GetWindowThreadProcessId(form, nullptr), 0))
            std::printf("popup menu||||\n");
    }
    accessible->Release();
    CoUninitialize();
    return code;
}
