// The Win32 launcher's entry: COM, the main-thread marshal and the message
// boxes (or the unattended message log), the proxy's sign-in question, the launcher's folder as working
// folder, the two forms, and the message loop.
#include "MainForm.h"
#include "MessageBox.h"
#include "MessageLog.h"
#include "Platform.h"
#include "Text.h"
#include "Win32MainThread.h"
#include "Win32MessageBox.h"
#include "Win32ProxySignIn.h"

#include "Win32.h"

#include <exception>
#include <memory>

namespace {
// The system's platform, except that asking the application to end ends the
// message loop (from any thread) instead of the process at once.
class WindowPlatform : public SystemPlatform {
public:
    explicit WindowPlatform(DWORD mainThread) : mainThread_(mainThread) {}
    void RequestTerminate() override { PostThreadMessageW(mainThread_, WM_QUIT, 0, 0); }

private:
    DWORD mainThread_;
};
} // namespace

int main()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    WindowPlatform platform(GetCurrentThreadId());
    SetPlatform(&platform);
    Win32MainThread mainThread;
    SetMainThread(&mainThread);
    Win32MessageBox boxes;
    std::unique_ptr<IMessageBoxHandler> log = MessageLogFromEnvironment();
    SetMessageBoxHandler(log ? log.get() : &boxes);
    Win32ProxySignIn proxySignIn;
    SetProxySignInHandler(&proxySignIn);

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
    SetProxySignInHandler(nullptr);
    SetMessageBoxHandler(nullptr);
    SetMainThread(nullptr);
    SetPlatform(nullptr);
    CoUninitialize();
    return 0;
}
