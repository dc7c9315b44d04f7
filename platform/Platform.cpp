#include "Platform.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

std::string ExecutableFilePath()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string FolderOf(const std::string& path)
{
    auto pos = path.find_last_of('/');
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string FileNameOf(const std::string& path)
{
    auto pos = path.find_last_of('/');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

PosixPlatform::PosixPlatform(std::string launcherFolder) : launcherFolder_(std::move(launcherFolder))
{
    if (!launcherFolder_.empty() && launcherFolder_.back() != '/')
        launcherFolder_ += '/';
}

std::string PosixPlatform::ExecutablePath() const { return ExecutableFilePath(); }

std::string PosixPlatform::LauncherFolder() const
{
    return launcherFolder_.empty() ? FolderOf(ExecutableFilePath()) : launcherFolder_;
}

int PosixPlatform::ProcessId() const { return static_cast<int>(getpid()); }

int PosixPlatform::LogicalProcessors() const
{
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

int64_t PosixPlatform::PerformanceCounter() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t PosixPlatform::PerformanceFrequency() const { return 1'000'000'000; }

bool PosixPlatform::StartDetached(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& workDir)
{
    // A pipe with close-on-exec tells the parent whether exec succeeded.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        // Double fork so that the program is not our child and never a zombie.
        pid_t grandchild = fork();
        if (grandchild != 0)
            _exit(grandchild < 0 ? 127 : 0);
        setsid();
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) {
            int e = errno;
            (void)!write(fds[1], &e, sizeof e);
            _exit(127);
        }
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            if (devnull > 2)
                close(devnull);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        int e = errno;
        (void)!write(fds[1], &e, sizeof e);
        _exit(127);
    }
    close(fds[1]);
    int status = 0;
    waitpid(child, &status, 0);
    int err = 0;
    ssize_t got = read(fds[0], &err, sizeof err);
    close(fds[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got <= 0;
}

void PosixPlatform::ExitProcess(int exitCode)
{
    std::fflush(nullptr);
    _exit(exitCode);
}

void PosixPlatform::RequestTerminate()
{
    // Without an event loop the closest is a normal exit once the caller returns;
    // front-ends with a loop install their own platform.
    std::fflush(nullptr);
    std::exit(0);
}

namespace {
PosixPlatform& DefaultPlatform()
{
    static PosixPlatform p;
    return p;
}
std::atomic<IPlatform*> g_platform{nullptr};
} // namespace

IPlatform& Platform()
{
    IPlatform* p = g_platform.load();
    return p ? *p : DefaultPlatform();
}

void SetPlatform(IPlatform* platform) { g_platform = platform; }
