/*
 * Runs the window program from start to end: registers the process-wide handlers, enters the
 * launcher's folder, creates both forms and runs the event loop. The handlers are mostly locals
 * registered by address, so the forms are deleted and the registrations cleared before those
 * locals go out of scope.
 */
#include "Application.h"
#include "MainForm.h"
#include "MessageBox.h"
#include "MessageLog.h"
#include "Platform.h"
#include "QtMainThread.h"
#include "QtMessageBox.h"
#include "QtProxySignIn.h"
#include "QtPlatform.h"
#include "Text.h"

#include <QApplication>

#include <cstdlib>
#include <unistd.h>

int RunLauncher(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The loop ends through the quit call in MainForm's closeEvent, not through Qt noticing that
    // no window is left.
    QApplication::setQuitOnLastWindowClosed(false);
    QtPlatform platform;
    SetPlatform(&platform);
    QtMainThread mainThread;
    SetMainThread(&mainThread);
    QtMessageBox boxes;
    std::unique_ptr<IMessageBoxHandler> log = MessageLogFromEnvironment();
    // A log, when the environment asks for one, takes the place of the boxes.
    SetMessageBoxHandler(log ? log.get() : &boxes);
    QtProxySignIn proxySignIn;
    SetProxySignInHandler(&proxySignIn);

    // Game files are addressed relative to the working folder, which must be the
    // launcher's own folder however the player started it.
    const std::string folder = Platform().LauncherFolder();
    // A failed change of folder is reported, but startup goes on.
    if (!folder.empty() && ::chdir(folder.c_str()) != 0)
        MessageBox(Utf8ToUtf16(folder), u"Error", MsgIcon::Error);

    auto showError = [](const std::u16string& text) { MessageBox(text, u"Aurelion", MsgIcon::Error); };
    try {
        TMainForm::Create(MainForm, nullptr);
        TMainForm::Create(MainFormFG, MainForm);
        app.exec();
    } catch (const std::exception& e) {
        showError(Utf8ToUtf16(e.what()));
    } catch (...) {
        showError(u"");
    }
    delete MainFormFG;
    delete MainForm;
    SetProxySignInHandler(nullptr);
    SetMessageBoxHandler(nullptr);
    SetMainThread(nullptr);
    SetPlatform(nullptr);
    return 0;
}
