// The form's context menu in the Win32 face: the player pauses and resumes the
// update run and chooses the download speed limit and the channel. The skin stays as the
// operator made it: the menu is the system's own popup, shown on a right click.
#include "MainForm.h"
#include "PlayerMenu.h"
#include "Settings.h"
#include "run/DownloaderThread.h"

void TMainForm::ShowContextMenu(POINT screen)
{
    // The background window holds no run: the foreground's menu serves both.
    if (MainFormFG && this != MainFormFG) {
        MainFormFG->ShowContextMenu(screen);
        return;
    }
    const uint64_t operatorLimit = GlobalSettings().maxSpeed;
    const std::vector<PlayerMenuItem> items =
        PlayerMenuItems(PhaseOf(worker.get()), LimitInForce(operatorLimit), operatorLimit, languageBase);
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    for (size_t i = 0; i < items.size(); ++i) {
        const PlayerMenuItem& item = items[i];
        if (item.kind == PlayerMenuItem::Kind::Separator) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
        info.fType = MFT_STRING | (item.kind == PlayerMenuItem::Kind::Speed || item.kind == PlayerMenuItem::Kind::Channel
                                      ? MFT_RADIOCHECK
                                      : 0);
        info.fState = (item.checked ? MFS_CHECKED : 0) | (item.enabled ? 0 : MFS_GRAYED);
        info.wID = static_cast<UINT>(i + 1); // 0 is "nothing chosen"
        std::u16string text = item.text;
        info.dwTypeData = reinterpret_cast<wchar_t*>(text.data());
        InsertMenuItemW(menu, static_cast<UINT>(i), TRUE, &info);
    }
    // Without being the foreground window the menu would not close on a click elsewhere.
    SetForegroundWindow(window_);
    const UINT flags = TPM_RETURNCMD | TPM_RIGHTBUTTON | (languageBase == 100 ? TPM_LAYOUTRTL | TPM_RIGHTALIGN : 0);
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, flags, screen.x, screen.y, 0, window_, nullptr));
    DestroyMenu(menu);
    if (chosen == 0 || chosen > items.size())
        return;
    PlayerMenuChosen(items[chosen - 1], worker.get(), [this] { StartWorker(false); });
}
