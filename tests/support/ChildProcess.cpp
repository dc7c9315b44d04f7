/*
 * Starts programs with fork and execv and collects how they ended. An exit code is returned as it
 * is and a signal as its negative number, so SIGKILL gives -9. A pid can be collected only once:
 * after a result, asking again gives nullopt.
 */
#include "ChildProcess.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

pid_t StartProcess(const std::vector<std::string>& args, const std::string& output)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // Built before the fork; the pointers lead into args, which outlives the execv.
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = output.empty() ? open("/dev/null", O_RDWR) : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit leaves the stdio buffers copied from the parent
        // unflushed.
        _exit(127);
    }
    return pid;
}

std::optional<int> EndedProcess(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid)
        return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

std::string OutputTail(const std::string& path, size_t bytes)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    return s.size() > bytes ? s.substr(s.size() - bytes) : s;
}

std::optional<int> WaitProcess(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        if (r < 0)
            return std::nullopt;
        // Checked after waitpid, so even a limit of 0 looks once. The second waitpid reaps the
        // killed child, which would otherwise stay a zombie.
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string ShellOutput(const std::string& command, bool* succeeded)
{
    std::string out;
    // Stays -1 when popen fails, which reports no success.
    int status = -1;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        status = pclose(p);
    }
    if (succeeded)
        *succeeded = status == 0;
    return out;
}
