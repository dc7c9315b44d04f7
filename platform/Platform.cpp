/*
 * Splits paths into folder and file name, and picks the process-wide platform: the installed one,
 * or a default built on first use. An installed platform is not owned here.
 */
#include "Platform.h"

#include <atomic>

namespace {
// Windows takes "\" between folders as well as "/"; on POSIX "\" is part of a name.
#ifdef _WIN32
constexpr const char* FolderSeparators = "/\\";
#else
constexpr const char* FolderSeparators = "/";
#endif
} // namespace

std::string FolderOf(const std::string& path)
{
    // "a/b.txt" gives "a/" here and "b.txt" from FileNameOf, so the two parts joined give the path
    // back.
    auto pos = path.find_last_of(FolderSeparators);
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string FileNameOf(const std::string& path)
{
    auto pos = path.find_last_of(FolderSeparators);
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

SystemPlatform::SystemPlatform(std::string launcherFolder) : launcherFolder_(std::move(launcherFolder))
{
    // Callers can append a file name directly; an empty folder stays empty, because LauncherFolder
    // reads that as the executable's own folder.
    if (!launcherFolder_.empty() && launcherFolder_.back() != '/')
        launcherFolder_ += '/';
}

std::string SystemPlatform::ExecutablePath() const { return ExecutableFilePath(); }

std::string SystemPlatform::LauncherFolder() const
{
    return launcherFolder_.empty() ? FolderOf(ExecutableFilePath()) : launcherFolder_;
}

void SystemPlatform::ExitProcess(int exitCode) { EndProcess(exitCode); }

namespace {
SystemPlatform& DefaultPlatform()
{
    static SystemPlatform p;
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
