#include "Platform.h"

#include "CommandLine.h"
#include "WidePath.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <windows.h>
#include <shellapi.h>

std::string ExecutableFilePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            return PathFromSystem(path);
        }
        path.resize(path.size() * 2);
    }
}

// Windows keeps a running executable's file from being overwritten or deleted.
std::string RunningImagePath() { return ExecutableFilePath(); }

int SystemPlatform::ProcessId() const { return static_cast<int>(GetCurrentProcessId()); }

int SystemPlatform::LogicalProcessors() const
{
    // The processors this process may run on (start /affinity, a job object), not
    // all those present. The mask covers the process's processor group: a process
    // runs in one group unless it asks for more, which the launcher never does.
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return std::popcount(process);
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

int64_t SystemPlatform::PerformanceCounter() const
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

int64_t SystemPlatform::PerformanceFrequency() const
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

bool SystemPlatform::StartDetached(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& workDir)
{
    // No shell reads the command line: the program splits it by the C runtime's
    // rules, which the quoting follows. A console program gets a console of its
    // own without a window, as a POSIX program started without a terminal.
    // The program's name goes in with "\" between folders, as Windows writes it:
    // cmd.exe looks for its switches anywhere in its command line, and the "/c" of
    // "system32/cmd.exe" would count as one.
    std::string windowsProgram = program;
    std::replace(windowsProgram.begin(), windowsProgram.end(), '/', '\\');
    std::wstring commandLine = Wide(CommandLine(windowsProgram, args));
    const std::wstring application = WidePath(program);
    const std::wstring folder = Wide(workDir);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        workDir.empty() ? nullptr : folder.c_str(), &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

void SystemPlatform::RequestTerminate()
{
    // Without a message loop the closest is a normal exit once the caller returns;
    // front-ends with a loop install their own platform.
    std::fflush(nullptr);
    std::exit(0);
}

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    // argv holds the ANSI code page's rendering; the wide command line holds every name.
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wide)
        return {argv, argv + argc};
    std::vector<std::string> args;
    for (int i = 0; i < n; ++i)
        args.push_back(Narrow(wide[i]));
    LocalFree(wide);
    return args;
}

void EndProcess(int exitCode)
{
    std::fflush(nullptr);
    _exit(exitCode);
}

ScriptKind HostScriptKind() { return ScriptKind::Batch; }

bool StartScript(const std::string& folder, const std::string& scriptName)
{
    // cmd.exe from the system folder, never one a search would find; "/d" skips
    // the AutoRun commands. The script is named relative to the working folder,
    // so no character of the folder's name reaches cmd's command line.
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return false;
    const std::string cmd = PathFromSystem(std::wstring(system, n)) + "/cmd.exe";
    return Platform().StartDetached(cmd, {"/d", "/c", ".\\" + scriptName}, folder);
}
