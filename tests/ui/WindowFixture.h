#pragma once
// Runs the real launcher window in the test's process: the window code, its
// form, skin, font and strings (embedded into this test executable like into
// the launcher), a loopback update server, and recorders for message boxes,
// the taskbar, opened addresses and started programs. The test's thread is the
// GUI thread; waiting serves Qt's event loop.
#include "MainForm.h"
#include "QtMainThread.h"
#include "TestPublish.h"
#include "TestServer.h"
#include "UiRecorder.h"
#include "WorkerFixture.h" // ProcessExit

#include <QString>
#include <QStringList>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>


class WindowPlatform : public PosixPlatform {
public:
    explicit WindowPlatform(std::string folder) : PosixPlatform(std::move(folder)) {}
    bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                       const std::string& workDir) override;
    [[noreturn]] void ExitProcess(int exitCode) override { throw ProcessExit{exitCode}; }
    void RequestTerminate() override { ++terminateRequests; }
    std::string ExecutablePath() const override
    {
        return executable.empty() ? PosixPlatform::ExecutablePath() : executable;
    }

    std::string executable; // empty: this test executable, which carries the window's resources

    struct Start {
        std::string program;
        std::vector<std::string> args;
        std::string workDir;
    };
    std::vector<Start> starts;
    int terminateRequests = 0;
};

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Publishes these files on the server and sets the settings to it.
    void Serve(const std::vector<PublishedFile>& files);
    // Creates MainForm and MainFormFG as the program entry does; the run starts.
    void OpenWindow();
    void CloseWindow();
    // Serves the event loop until done() holds; fails the test after a generous guard.
    bool WaitUntil(const std::function<bool()>& done, int guardSeconds = 90);
    bool WaitForRunEnd(); // the Start button is enabled

    // What the window and the desktop showed, in order.
    QStringList statusHistory;
    EventLog log; // message boxes, taskbar
    RecMessageBoxes boxes{log};
    std::vector<QString> openedAddresses;

    std::unique_ptr<ScratchFolder> launcherDir; // the launcher's folder
    std::unique_ptr<ScratchFolder> serverDir;
    std::unique_ptr<TestServer> server;
    std::unique_ptr<WindowPlatform> platform;
    std::unique_ptr<QtMainThread> mainThread;
    std::string gamePath = "game dir\\aurelion";

private:
    std::string previousDir_;
};

// A composed picture of both windows as a compositing desktop shows them, over a backdrop.
QImage ComposeScreenshot();
// Where build artefacts go (the build folder's "artifacts").
std::string ArtifactPath(const std::string& name);
