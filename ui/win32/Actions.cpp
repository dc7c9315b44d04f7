// What the player can do in the Win32 face.
#include "Actions.h"
#include "MainForm.h"
#include "Platform.h"
#include "Settings.h"
#include "Text.h"

#include "Win32.h"
#include <shellapi.h>

namespace {
std::wstring Wide(const std::string& utf8)
{
    const std::u16string u = Utf8ToUtf16(utf8);
    return std::wstring(u.begin(), u.end());
}

void Open(const char* address)
{
    ShellExecuteW(MainForm ? MainForm->Handle() : nullptr, L"open", Wide(address).c_str(), nullptr, nullptr, SW_SHOW);
}

// Whether a module of exactly this path is loaded in this process (the path
// names the launcher itself, or one of its libraries).
bool IsLoadedModule(const std::string& path) { return GetModuleHandleW(Wide(path).c_str()) != nullptr; }
} // namespace

void TMainForm::Click(Win32ImgBtn* button)
{
    const std::pair<Win32ImgBtn*, void (TMainForm::*)()> handlers[] = {
        {StartBtn, &TMainForm::StartBtnClick},     {FullCheckBtn, &TMainForm::FullCheckBtnClick},
        {CloseBtn, &TMainForm::CloseBtnClick},     {MinBtn, &TMainForm::MinBtnClick},
        {WebsiteBtn, &TMainForm::WebsiteBtnClick}, {DiscordBtn, &TMainForm::DiscordBtnClick},
        {FbBtn, &TMainForm::FbBtnClick},           {AccountBtn, &TMainForm::AccountBtnClick},
        {ForumBtn, &TMainForm::ForumBtnClick},     {engBtn, &TMainForm::engBtnClick},
        {secondlangBtn, &TMainForm::secondlangBtnClick}};
    for (const auto& [b, handler] : handlers)
        if (b == button) {
            (this->*handler)();
            return;
        }
}

void TMainForm::StartBtnClick()
{
    const std::string folder = Platform().LauncherFolder();
    if (const std::optional<std::string> game = GameToStart(folder, GlobalSettings().gamePath, '\\', IsLoadedModule)) {
        // The path is the program as a whole (blanks do not split it); no
        // arguments, no shell, the launcher's folder as working folder. A start
        // that fails is not reported.
        // Named as Windows names it: the game may read its own folder from its command line.
        std::wstring program = Wide(*game);
        for (wchar_t& c : program)
            if (c == L'/')
                c = L'\\';
        std::wstring commandLine = L"\"" + program + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    }
    if (MainForm)
        PostMessageW(MainForm->Handle(), WM_CLOSE, 0, 0);
}

void TMainForm::FullCheckBtnClick()
{
    StartBtn->SetEnabled(false);
    FullCheckBtn->SetEnabled(false);
    StartWorker(true);
}

void TMainForm::CloseBtnClick() { Platform().ExitProcess(0); }

void TMainForm::MinBtnClick()
{
    if (MainForm)
        ShowWindow(MainForm->Handle(), SW_MINIMIZE);
}

void TMainForm::WebsiteBtnClick() { Open(LinkAddress(LinkButton::Website)); }
void TMainForm::DiscordBtnClick() { Open(LinkAddress(LinkButton::Community)); }
void TMainForm::FbBtnClick() { Open(LinkAddress(LinkButton::Donation)); }
void TMainForm::AccountBtnClick() { Open(LinkAddress(LinkButton::Account)); }
void TMainForm::ForumBtnClick() { Open(LinkAddress(LinkButton::Forum)); }
