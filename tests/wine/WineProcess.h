#pragma once
// Running the Windows executables of build-win/ under Wine from a Linux test, and
// the Linux tools around them (brandsmith, openssl, osslsigncode).
// LAUNCHER_WIN_BIN names the folder that holds the Windows executables
// (scripts/test.sh sets it after building build-win/); the Wine prefix is the one
// beside it.
#include <optional>
#include <string>
#include <vector>

struct ProgramResult {
    int code = -1;        // the exit code; -1 when the program did not exit by itself
    std::string out, err; // carriage returns of Windows text output removed
};

// The folder of the Windows executables, or nothing when the Windows build is not
// at hand (then a test skips).
std::optional<std::string> WindowsBinFolder();

// Runs argv[0] (looked up in PATH) in workDir and waits for it.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& workDir = ".");
// Runs `exe` (a path on this machine) with `args` under Wine in workDir.
ProgramResult RunWine(const std::string& exe, const std::vector<std::string>& args, const std::string& workDir);

// Starts `exe` under Wine without waiting, its output going to the files given;
// the id of the Wine process, which is the Windows program itself.
int StartWine(const std::string& exe, const std::vector<std::string>& args, const std::string& workDir,
              const std::string& outFile, const std::string& errFile);
// Waits for a started process; its exit code, or -1 when a signal ended it.
int WaitProgram(int pid);

// The name Wine gives a path of this machine (its drive Z: is the root), without
// a trailing "\".
std::string WinePath(const std::string& path);
// UTF-8 text as the UTF-16LE bytes Windows files hold it in (shell links, .reg).
std::string Utf16Le(const std::string& utf8);
