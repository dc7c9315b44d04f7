/*
 * Shows progress on a window's taskbar button through the shell. CreateTaskbar checks the system
 * version, creates and initialises the list, then hands its one reference to a ShellTaskbar, which
 * releases it when destroyed. Both setters act on the window given at creation.
 */
#include "Taskbar.h"

#include <shobjidl.h>

namespace {
class ShellTaskbar : public ITaskbar {
public:
    ShellTaskbar(ITaskbarList3* list, HWND window) : list_(list), window_(window) {}
    ~ShellTaskbar() override { list_->Release(); }
    void SetProgressState(TaskbarState state) override
    {
        // Every state other than Normal clears the progress display.
        list_->SetProgressState(window_, state == TaskbarState::Normal ? TBPF_NORMAL : TBPF_NOPROGRESS);
    }
    void SetProgressValue(uint64_t completed, uint64_t total) override
    {
        list_->SetProgressValue(window_, completed, total);
    }

private:
    ITaskbarList3* list_;
    HWND window_;
};

// Windows 7 is 6.1: major above 6, or 6 with minor above 0.
bool HasTaskbarProgress()
{
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    // GetVersionExW reports what the manifest allows; RtlGetVersion the system itself.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    // Zero is the success status; a version that cannot be read counts as too old.
    if (!rtlGetVersion || rtlGetVersion(&version) != 0)
        return false;
    return version.dwMajorVersion > 6 || (version.dwMajorVersion == 6 && version.dwMinorVersion > 0);
}
} // namespace

std::unique_ptr<ITaskbar> CreateTaskbar(HWND mainForm)
{
    if (!HasTaskbarProgress())
        return nullptr;
    ITaskbarList3* list = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_ALL, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&list))))
        return nullptr;
    // The list needs HrInit before other calls. No ShellTaskbar owns it yet, so this path releases
    // it by hand.
    if (FAILED(list->HrInit())) {
        list->Release();
        return nullptr;
    }
    auto taskbar = std::make_unique<ShellTaskbar>(list, mainForm);
    taskbar->SetProgressState(TaskbarState::NoProgress);
    return taskbar;
}
