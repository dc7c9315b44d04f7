// The Win32 launcher's entry: COM, the main-thread marshal and the message
// boxes (or the unattended message log), the launcher's folder as working
// folder, the two forms, and the message loop.
#include "MainForm.h"
#include "MessageBox.h"
#include "MessageLog.h"
#include "Platform.h"
#include "Text.h"
#include "Win32MainThread.h"
#include "Win32MessageBox.h"

#include "Win32.h"

#include <exception>
#include <memory>

namespace {
// The system's platform, except that asking the application to end ends the
// message loop (from any thread) instead of the process at once.
class WindowPlatform : public IPlatform {
public:
    WindowPlatform(IPlatform& system, DWORD mainThread) : system_(system), mainThread_(mainThread) {}
    std::string ExecutablePath() const override { return system_.ExecutablePath(); }
    std::string LauncherFolder() const override { return system_.LauncherFolder(); }
    int ProcessId() const override { return system_.ProcessId(); }
    int LogicalProcessors() const override { return system_.LogicalProcessors(); }
    int64_t PerformanceCounter() const override { return system_.PerformanceCounter(); }
    int64_t PerformanceFrequency() const override { return system_.PerformanceFrequency(); }
    bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                       const std::string& workDir) override
    {
        return system_.StartDetached(program, args, workDir);
    }
    [[noreturn]] void ExitProcess(int exitCode) override { system_.ExitProcess(exitCode); }
    void RequestTerminate() override { PostThreadMessageW(mainThread_, WM_QUIT, 0, 0); }

private:
    IPlatform& system_;
    DWORD mainThread_;
};
} // namespace

int main()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    WindowPlatform platform(Platform(), GetCurrentThreadId());
    SetPlatform(&platform);
    Win32MainThread mainThread;
    SetMainThread(&mainThread);
    Win32MessageBox boxes;
    std::unique_ptr<IMessageBoxHandler> log = MessageLogFromEnvironment();
    SetMessageBoxHandler(log ? log.get() : &boxes);

    // Game files are addressed relative to the working folder, which must be the
    // launcher's own folder however the player started it.
    const std::u16string folder = Utf8ToUtf16(Platform().LauncherFolder());
    if (!folder.empty() && !SetCurrentDirectoryW(reinterpret_cast<const wchar_t*>(folder.c_str())))
        MessageBox(folder, u"Error", MsgIcon::Error);

    try {
        TMainForm::Create(MainForm, nullptr);
        TMainForm::Create(MainFormFG, MainForm);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    } catch (const std::exception& e) {
        MessageBox(Utf8ToUtf16(e.what()), u"Aurelion", MsgIcon::Error);
    } catch (...) {
        MessageBox(u"", u"Aurelion", MsgIcon::Error);
    }
    delete MainFormFG;
    delete MainForm;
    SetMessageBoxHandler(nullptr);
    SetMainThread(nullptr);
    SetPlatform(nullptr);
    CoUninitialize();
    return 0;
}
