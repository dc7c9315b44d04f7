/*
 * Launches programs as child processes, natively or through Wine, and hands back their exit code
 * and output. The waiting calls and StartWine share one fork-and-exec helper, which sends output
 * to files rather than pipes, so a child with much output never blocks on an unread pipe. A caller
 * of StartWine passes the returned id to WaitProgram, once, since that reaps the process. The rest
 * turns paths and text into the forms Windows expects.
 */
#include "WineProcess.h"

#include "TestPublish.h"
#include "Text.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {
std::string WithoutCarriageReturns(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// The prefix of the Windows build (build-win/wineprefix) for every program, also
// for copies placed elsewhere: a fresh prefix costs seconds to make, and the test
// authority is trusted in this one.
std::string PrefixFor(const std::string& exe)
{
    // With the folder /b/build-win/bin the prefix is /b/build-win/wineprefix; without one, the
    // folder of exe stands in for bin.
    const auto bin = WindowsBinFolder();
    const std::filesystem::path home = bin ? std::filesystem::path(*bin) : std::filesystem::path(exe).parent_path();
    return (home.parent_path() / "wineprefix").string();
}

int Start(std::vector<std::string> argv, const std::string& workDir, const std::string& outFile,
          const std::string& errFile, const std::string& winePrefix)
{
    pid_t pid = fork();
    if (pid == 0) {
        // Opened before chdir, so relative output names resolve against the caller's directory,
        // not workDir.
        int o = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        // _exit leaves the forked copy without running the parent's exit handlers or flushing its
        // stdio buffers a second time.
        if (chdir(workDir.c_str()) != 0)
            _exit(126);
        if (!winePrefix.empty()) {
            setenv("WINEPREFIX", winePrefix.c_str(), 1);
            setenv("WINEDEBUG", "-all", 1);
        }
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

ProgramResult Run(std::vector<std::string> argv, const std::string& workDir, const std::string& winePrefix)
{
    ScratchFolder outputs("program-output");
    const std::string outFile = outputs / "stdout", errFile = outputs / "stderr";
    ProgramResult r;
    // The wait comes before the reads: the files are complete only once the program has ended.
    r.code = WaitProgram(Start(std::move(argv), workDir, outFile, errFile, winePrefix));
    r.out = WithoutCarriageReturns(ReadFileBytes(outFile));
    r.err = WithoutCarriageReturns(ReadFileBytes(errFile));
    return r;
}
} // namespace

std::optional<std::string> WindowsBinFolder()
{
    const char* bin = std::getenv("LAUNCHER_WIN_BIN");
    if (!bin || !*bin || !std::filesystem::is_directory(bin))
        return std::nullopt;
    // Made absolute because children change to workDir before exec, where a relative path would
    // point elsewhere.
    return std::filesystem::absolute(bin).string();
}

int WaitProgram(int pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& workDir)
{
    return Run(argv, workDir, "");
}

int StartWine(const std::string& exe, const std::vector<std::string>& args, const std::string& workDir,
              const std::string& outFile, const std::string& errFile)
{
    std::vector<std::string> argv{"wine", exe};
    argv.insert(argv.end(), args.begin(), args.end());
    return Start(std::move(argv), workDir, outFile, errFile, PrefixFor(exe));
}

ProgramResult RunWine(const std::string& exe, const std::vector<std::string>& args, const std::string& workDir)
{
    std::vector<std::string> argv{"wine", exe};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(std::move(argv), workDir, PrefixFor(exe));
}

std::string WinePath(const std::string& path)
{
    std::string out = "Z:" + path;
    for (char& c : out)
        if (c == '/')
            c = '\\';
    // The loop stops at the colon at the latest, so "/" becomes "Z:" and back() never meets an
    // empty string.
    while (out.back() == '\\')
        out.pop_back();
    return out;
}

std::string Utf16Le(const std::string& utf8)
{
    std::string out;
    for (char16_t c : Utf8ToUtf16(utf8)) {
        // Low byte first: U+20AC gives AC 20. No byte order mark is added.
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}
