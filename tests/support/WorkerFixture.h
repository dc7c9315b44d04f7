#pragma once
// Runs update workers the way the window does, with recorders for controls and
// message boxes: the test's thread is the main thread (a QueueMainThread), a
// fresh temporary folder is the launcher's folder and the working folder, and
// where the window would end the process after a run, Run returns the exit code
// instead (ending the process elsewhere throws ProcessExit).
#include "run/DownloaderThread.h"
#include "MainThread.h"
#include "Platform.h"
#include "UiRecorder.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

// Thrown by TestPlatform::ExitProcess; deliberately not a std::exception, so the
// worker's own error display does not catch it.
struct ProcessExit {
    int code;
};

class TestPlatform : public PosixPlatform {
public:
    explicit TestPlatform(std::string folder) : PosixPlatform(std::move(folder)) {}
    int LogicalProcessors() const override { return processors > 0 ? processors : PosixPlatform::LogicalProcessors(); }
    [[noreturn]] void ExitProcess(int exitCode) override;
    void RequestTerminate() override { terminateRequested = true; }

    int processors = 0; // 0: the machine's count
    std::atomic<int> exitCode{-1};
    std::atomic<bool> terminateRequested{false};
};

class WorkerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file under the temporary folder (folders created as needed).
    void WriteFile(const std::string& relative, const std::string& content);
    std::string ReadFile(const std::string& relative) const;
    bool Exists(const std::string& relative) const;

    // Builds a worker from the recorder's settings (not started).
    std::unique_ptr<TDownloaderThread> MakeWorker(const std::string& baseAddress, const std::string& gamePath = {},
                                                  bool fullCheck = false);
    // Starts it and serves the main thread until it has ended; returns the exit
    // code when the window would end the process after this run.
    std::optional<int> Run(TDownloaderThread& worker);
    // MakeWorker + Run in one.
    std::optional<int> RunWorker(const std::string& baseAddress, const std::string& gamePath = {},
                                 bool fullCheck = false,
                                 const std::function<void(TDownloaderThread&)>& configure = {});

    std::string folder;  // with a trailing "/"
    uint64_t storedTimestamp = 0;
    UiRecorder ui;
    std::unique_ptr<TestPlatform> platform;
    std::unique_ptr<QueueMainThread> mainThread;

private:
    std::string previousDir_;
};
