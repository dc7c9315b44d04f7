/*
 * Runs a program with its standard input, output and error on pipes. The caller gets the process
 * id and the parent's pipe ends as integers, and writes, drains and closes them one at a time.
 * Closing a pipe or waiting for the child resets its integer to -1.
 */
#include "ChildPipes.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace restest {

ChildPipes StartWithPipes(const std::vector<std::string>& argv)
{
    // A child that stops reading its input must not end the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    int pin[2], pout[2], perr[2];
    // Close-on-exec keeps the parent's ends out of the new program, where a copy of pin[1] would
    // stop its input from ever ending. The dup2 copies on 0, 1 and 2 lack the flag and survive
    // execv.
    if (::pipe2(pin, O_CLOEXEC) || ::pipe2(pout, O_CLOEXEC) || ::pipe2(perr, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(pin[0], 0);
        ::dup2(pout[1], 1);
        ::dup2(perr[1], 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pin[0]);
    ::close(pout[1]);
    ::close(perr[1]);
    return {pid, pin[1], pout[0], perr[0]};
}

void WritePipe(intptr_t pipe, const std::string& data)
{
    for (size_t done = 0; done < data.size();) {
        ssize_t n = ::write(static_cast<int>(pipe), data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

std::string DrainPipe(intptr_t pipe)
{
    std::string s;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(static_cast<int>(pipe), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        s.append(buf, static_cast<size_t>(n));
    }
    return s;
}

void ClosePipe(intptr_t& pipe)
{
    if (pipe >= 0)
        ::close(static_cast<int>(pipe));
    pipe = -1;
}

int WaitChild(intptr_t& process)
{
    int status = 0;
    while (::waitpid(static_cast<pid_t>(process), &status, 0) < 0 && errno == EINTR) {
    }
    process = -1;
    // Death by signal is reported as a shell does: KillChild sends SIGKILL, which is 9, so 128 + 9
    // gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void KillChild(intptr_t process) { ::kill(static_cast<pid_t>(process), SIGKILL); }

} // namespace restest
