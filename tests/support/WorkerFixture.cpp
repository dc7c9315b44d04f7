/*
 * Gives each test a new folder and installs the fixture's platform, main thread and message box
 * handler as the process-wide ones. MakeWorker builds a worker on the recorder's controls, and Run
 * starts it, serves its main-thread calls and turns the outcome into an optional exit code.
 * TearDown undoes the installation, so nothing global points at a finished test's objects.
 */
#include "WorkerFixture.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

void TestPlatform::ExitProcess(int code)
{
    exitCode = code;
    // The code is stored first, so it can still be read after the throw, which also keeps the
    // promise of [[noreturn]].
    throw ProcessExit{code};
}

void WorkerFixture::SetUp()
{
    char cwd[PATH_MAX];
    previousDir_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
    std::string pattern = (std::filesystem::temp_directory_path() / "launcher-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so afterwards `pattern` holds the real folder name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern + "/";
    ASSERT_EQ(chdir(folder.c_str()), 0);
    platform = std::make_unique<TestPlatform>(folder);
    SetPlatform(platform.get());
    mainThread = std::make_unique<QueueMainThread>();
    SetMainThread(mainThread.get());
    SetMessageBoxHandler(&ui.boxes);
}

void WorkerFixture::TearDown()
{
    // The global pointers are cleared before the objects they point at are destroyed.
    SetMessageBoxHandler(nullptr);
    SetMainThread(nullptr);
    SetPlatform(nullptr);
    mainThread.reset();
    platform.reset();
    if (chdir(previousDir_.c_str()) != 0) {
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

void WorkerFixture::WriteFile(const std::string& relative, const std::string& content)
{
    std::filesystem::path p = std::filesystem::path(folder) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string WorkerFixture::ReadFile(const std::string& relative) const
{
    // A file that cannot be opened reads as an empty string; Exists tells it from an empty file.
    std::ifstream in(std::filesystem::path(folder) / relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WorkerFixture::Exists(const std::string& relative) const
{
    return std::filesystem::exists(std::filesystem::path(folder) / relative);
}

std::unique_ptr<TDownloaderThread> WorkerFixture::MakeWorker(const std::string& baseAddress,
                                                            const std::string& gamePath, bool fullCheck)
{
    auto worker = std::make_unique<TDownloaderThread>(true, &storedTimestamp, &ui.taskbar,
                                                      ui.Settings(baseAddress, gamePath, fullCheck));
    // As the window does with a worker it cannot start.
    if (!worker->Usable())
        platform->ExitProcess(ExitCodeFor(worker->Outcome().end));
    return worker;
}

std::optional<int> WorkerFixture::Run(TDownloaderThread& worker)
{
    worker.Start();
    // This thread has to serve the queue while the worker runs; calling WaitFor first would leave
    // the worker's main-thread calls unserved.
    mainThread->RunUntil([&] { return worker.Finished(); });
    worker.WaitFor();
    // What the window would do next.
    const RunEnd end = worker.Outcome().end;
    // A started self-update is reported through terminateRequested, not through an exit code.
    if (end == RunEnd::SelfUpdateStarted) {
        platform->RequestTerminate();
        return std::nullopt;
    }
    return EndsTheLauncher(end) ? std::optional<int>(ExitCodeFor(end)) : std::nullopt;
}

std::optional<int> WorkerFixture::RunWorker(const std::string& baseAddress, const std::string& gamePath,
                                            bool fullCheck, const std::function<void(TDownloaderThread&)>& configure)
{
    auto worker = MakeWorker(baseAddress, gamePath, fullCheck);
    // Runs before the start, so changes apply to the whole run. An empty std::function would throw
    // if called.
    if (configure)
        configure(*worker);
    return Run(*worker);
}
