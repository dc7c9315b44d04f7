/*
 * Forks a child that runs makensis inside the folder with its output sent to a log, waits for it,
 * and hands back the exit code and the log's text.
 */
#include "Makensis.h"

#include "FileBytes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

int RunMakensis(const std::string& folder, const std::string& script, std::string* output)
{
    const std::string log = folder + "/makensis.log";
    const pid_t pid = fork();
    if (pid < 0) {
        *output = std::string("cannot start makensis: ") + std::strerror(errno);
        return -1;
    }
    if (pid == 0) {
        // Opened before the chdir, so that a relative folder path still resolves. Leaving through
        // _exit keeps the child from running the parent's exit handlers or flushing its copied
        // buffers.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0 || chdir(folder.c_str()) != 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        // UTF-8 for the operator's texts and the Arabic strings; warnings and errors only.
        execlp("makensis", "makensis", "-INPUTCHARSET", "UTF8", "-V2", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    *output = ReadFileContent(log).value_or("");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        *output = "makensis was not found: install Debian's nsis package (scripts/install-deps.sh does)";
        return -1;
    }
    // A makensis ended by a signal counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
