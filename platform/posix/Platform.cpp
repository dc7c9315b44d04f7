#include "Platform.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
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

std::string RunningImagePath() { return "/proc/self/exe"; }

int SystemPlatform::ProcessId() const { return static_cast<int>(getpid()); }

int SystemPlatform::LogicalProcessors() const
{
    // The processors this process may run on (taskset, a container's cpuset), not
    // all those online: more threads than that only take turns on the same cores.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int n = CPU_COUNT(&allowed);
        if (n > 0)
            return n;
    }
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

int64_t SystemPlatform::PerformanceCounter() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t SystemPlatform::PerformanceFrequency() const { return 1'000'000'000; }

bool SystemPlatform::StartDetached(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& workDir)
{
    // Everything that allocates happens before fork(): in a process with other
    // threads, the child has only a copy of this one, and a lock another thread
    // held at the fork (the allocator's, for one) is never released there. After
    // the fork only async-signal-safe calls.
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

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

void SystemPlatform::RequestTerminate()
{
    // Without an event loop the closest is a normal exit once the caller returns;
    // front-ends with a loop install their own platform.
    std::fflush(nullptr);
    std::exit(0);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

void EndProcess(int exitCode)
{
    std::fflush(nullptr);
    _exit(exitCode);
}

ScriptKind HostScriptKind() { return ScriptKind::Shell; }

bool StartScript(const std::string& folder, const std::string& scriptName)
{
    return Platform().StartDetached("/bin/sh", {folder + scriptName}, folder);
}
