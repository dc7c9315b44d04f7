/*
 * Runs a program with its three standard streams on pipes and passes the Win32 handles to the
 * caller as integers. Starting it joins the arguments into one command line and keeps the parent's
 * pipe ends and the process handle. Waiting for the child returns its exit code and releases that
 * handle.
 */
#include "ChildPipes.h"

#include "CommandLine.h"
#include "win32/WidePath.h"

#include <algorithm>
#include <stdexcept>
#include <windows.h>

namespace restest {

namespace {
HANDLE H(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
intptr_t I(HANDLE h) { return reinterpret_cast<intptr_t>(h); }
constexpr intptr_t None = -1; // INVALID_HANDLE_VALUE

// One pipe whose child end is inherited and whose own end is not.
void MakePipe(HANDLE& childEnd, HANDLE& ownEnd, bool childReads)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read, write;
    if (!CreatePipe(&read, &write, &inherit, 0))
        throw std::runtime_error("CreatePipe failed");
    childEnd = childReads ? read : write;
    ownEnd = childReads ? write : read;
    // Both ends were created inheritable, so the parent's end is taken back out. A child that
    // inherited the write end of its own input would never see that input end.
    SetHandleInformation(ownEnd, HANDLE_FLAG_INHERIT, 0);
}
} // namespace

ChildPipes StartWithPipes(const std::vector<std::string>& argv)
{
    HANDLE childIn, childOut, childErr, in, out, err;
    MakePipe(childIn, in, true);
    MakePipe(childOut, out, false);
    MakePipe(childErr, err, false);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = childErr;
    // The program's own name as Windows writes it, with "\" between folders.
    std::string program = argv.at(0);
    std::replace(program.begin(), program.end(), '/', '\\');
    std::wstring commandLine = Wide(CommandLine(program, {argv.begin() + 1, argv.end()}));
    // Windows refuses longer ones, and Wine would cut them short.
    if (commandLine.size() >= 32767)
        throw std::runtime_error("command line too long for Windows: " + std::to_string(commandLine.size()));
    const std::wstring application = WidePath(argv[0]);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's mutable buffer. The
    // TRUE lets the child inherit the handles named in startup.
    const BOOL started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                                        &process);
    // A started child has its own copies by now. If the parent kept these write ends open,
    // DrainPipe would never reach the end of the output.
    CloseHandle(childIn);
    CloseHandle(childOut);
    CloseHandle(childErr);
    if (!started) {
        CloseHandle(in);
        CloseHandle(out);
        CloseHandle(err);
        throw std::runtime_error("cannot start " + argv[0] + " (error " + std::to_string(GetLastError()) + ")");
    }
    CloseHandle(process.hThread);
    return {I(process.hProcess), I(in), I(out), I(err)};
}

void WritePipe(intptr_t pipe, const std::string& data)
{
    for (size_t done = 0; done < data.size();) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1 << 16));
        if (!WriteFile(H(pipe), data.data() + done, chunk, &n, nullptr) || n == 0)
            return;
        done += n;
    }
}

std::string DrainPipe(intptr_t pipe)
{
    std::string s;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(H(pipe), buf, sizeof buf, &n, nullptr) && n > 0)
        s.append(buf, n);
    // The C runtime ends each line of console text with "\r\n".
    std::string lines;
    // This runs over the whole output, so a pair split between two reads is still found. Only a
    // "\r" right before "\n" is dropped: "a\r\r\nb" becomes "a\r\nb".
    for (size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n'))
            lines += s[i];
    return lines;
}

void ClosePipe(intptr_t& pipe)
{
    if (pipe != None)
        CloseHandle(H(pipe));
    pipe = None;
}

int WaitChild(intptr_t& process)
{
    WaitForSingleObject(H(process), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(H(process), &code);
    CloseHandle(H(process));
    process = None;
    return static_cast<int>(code);
}

// The exit code 137 equals what the POSIX WaitChild returns after SIGKILL, 128 + 9, so a killed
// child looks the same on both systems.
void KillChild(intptr_t process) { TerminateProcess(H(process), 137); }

} // namespace restest
