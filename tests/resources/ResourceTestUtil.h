#pragma once
// Helpers shared by the resource tests: temporary folders, files, PNG
// datastreams, a platform whose executable path is a chosen file, child
// processes, and a message box recorder.
#include "MessageBox.h"
#include "Platform.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace restest {

// Paths are UTF-8, with "/" or (on Windows) "\" between folders.
std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& bytes);
// The path for std::filesystem, which would read a narrow string in the ANSI
// code page on Windows.
std::filesystem::path FsPath(const std::string& path);

// A fresh folder under the system temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string Path(const std::string& name = "") const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// A small valid PNG (width x 1, one colour), different for every seed.
std::string MakePng(int seed);

// Points ExecutablePath at a chosen file while it lives.
class FakeExecutable : public SystemPlatform {
public:
    FakeExecutable(std::string exePath, std::string launcherFolder);
    ~FakeExecutable() override;
    std::string ExecutablePath() const override { return exePath_; }

private:
    std::string exePath_;
};

struct MessageRecord {
    std::u16string text, caption;
    MsgIcon icon;
};
class MessageRecorder : public IMessageBoxHandler {
public:
    MessageRecorder() { SetMessageBoxHandler(this); }
    ~MessageRecorder() override { SetMessageBoxHandler(nullptr); }
    void Show(const std::u16string& text, const std::u16string& caption, MsgIcon icon) override
    {
        shown.push_back({text, caption, icon});
    }
    std::vector<MessageRecord> shown;
};

struct RunResult {
    int exitCode = -1;
    std::string out, err;
};
// Runs a program (argv[0], a path) to its end, with stdin from the given text.
// Output lines end in "\n" on every system.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& input = "");

// A running child whose stdin the test writes when it chooses. Its output and
// errors are read as they come, so it never waits on a full pipe.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    void Write(const std::string& text);
    void WriteLine(const std::string& line) { Write(line + "\n"); }
    // Ends its input and waits for its end.
    RunResult Wait();

private:
    intptr_t process_ = -1, in_ = -1, out_ = -1, err_ = -1;
    RunResult result_;
    std::thread outReader_, errReader_;
};

// An executable's file name on this system: "name" or "name.exe".
std::string ExecutableName(const std::string& name);
// The built tools and the probe, beside the test binary in bin/.
std::string ToolPath(const std::string& name);

} // namespace restest
