#pragma once
// What the launcher asks of the operating system besides files: where it runs
// from, its process id, the processor count, the performance counter, starting
// processes and ending itself. SystemPlatform (POSIX or Win32, as built) is the
// default; tests and front-ends install their own through SetPlatform.
#include <cstdint>
#include <string>
#include <vector>

class IPlatform {
public:
    virtual ~IPlatform() = default;

    // Absolute path of the running executable's file.
    virtual std::string ExecutablePath() const = 0;
    // The launcher's folder, with a trailing "/". It is also the working folder.
    virtual std::string LauncherFolder() const = 0;
    virtual int ProcessId() const = 0;
    virtual int LogicalProcessors() const = 0;

    // Performance counter: ticks and ticks per second.
    virtual int64_t PerformanceCounter() const = 0;
    virtual int64_t PerformanceFrequency() const = 0;

    // Starts a program detached (own session, no terminal or console window, no
    // shell) in workDir.
    // Returns false when it could not be started.
    virtual bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                               const std::string& workDir) = 0;

    // Ends the process at once with the exit code (the window's Close action).
    [[noreturn]] virtual void ExitProcess(int exitCode) = 0;
    // Asks the application to end once its current work returns (self-update).
    virtual void RequestTerminate() = 0;
};

class SystemPlatform : public IPlatform {
public:
    // launcherFolder empty: the folder of the executable.
    explicit SystemPlatform(std::string launcherFolder = {});
    std::string ExecutablePath() const override;
    std::string LauncherFolder() const override;
    int ProcessId() const override;
    int LogicalProcessors() const override;
    int64_t PerformanceCounter() const override;
    int64_t PerformanceFrequency() const override;
    bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                       const std::string& workDir) override;
    [[noreturn]] void ExitProcess(int exitCode) override;
    void RequestTerminate() override;

private:
    std::string launcherFolder_;
};
// The name the code written before the Windows build knows it by.
using PosixPlatform = SystemPlatform;

// The process-wide platform. Without SetPlatform it is a SystemPlatform.
IPlatform& Platform();
void SetPlatform(IPlatform* platform);

// Path helpers shared by the engine and the tools.
std::string ExecutableFilePath(); // the running executable's file, absolute
// A path that opens the file this process runs even after it was replaced on
// disk (rebranding, self-update): /proc/self/exe where there is one.
std::string RunningImagePath();
// Up to and including the last '/' (or, on Windows, '\'), or "".
std::string FolderOf(const std::string& path);
std::string FileNameOf(const std::string& path);

// The program's arguments in UTF-8, argv[0] first.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Ends the process at once with the exit code, after flushing standard output.
[[noreturn]] void EndProcess(int exitCode);

// The hand-over script of a self-update, as this system runs it: a POSIX sh
// script, or a batch file that cmd.exe runs.
enum class ScriptKind { Shell, Batch };
ScriptKind HostScriptKind();
// Starts the script (a name in folder) hidden and detached, with folder as its
// working folder, through Platform().StartDetached.
bool StartScript(const std::string& folder, const std::string& scriptName);
