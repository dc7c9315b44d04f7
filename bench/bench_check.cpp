// The verification step alone (CheckFiles over a manifest's entries against a
// present tree), side by side with `find DIR -type f` over the same tree, run
// alternately; prints the median of each and their ratio.
//   bench_check GAME_DIR MANIFEST [--full] [--runs N]
// The manifest is read before any timing; the stored time stamp is taken newer
// than every entry, so a quick check trusts every present file.
#include "run/DownloaderThread.h"
#include "MainThread.h"
#include "manifest/Manifest.h"
#include "Platform.h"
#include "TerminalControls.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs `find . -type f` with its output thrown away; false when it fails.
bool Find()
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* args[] = {const_cast<char*>("find"), const_cast<char*>("."), const_cast<char*>("-type"),
                    const_cast<char*>("f"), nullptr};
    pid_t pid;
    const bool spawned = posix_spawnp(&pid, "find", &actions, nullptr, args, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_check GAME_DIR MANIFEST [--full] [--runs N]\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool full = false;
    int runs = 7;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--full")
            full = true;
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    }

    std::ifstream in(argv[2], std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    FileSet entries;
    File self;
    const ManifestResult read = ReadManifest(bytes.str(), entries, self);
    if (!in || !read.ok) {
        std::fprintf(stderr, "bench_check: cannot read the manifest %s\n", argv[2]);
        return 1;
    }
    const FileList list(entries.begin(), entries.end());
    entries.clear();

    if (chdir(dir.c_str()) != 0) {
        std::perror(dir.c_str());
        return 1;
    }
    PosixPlatform platform(dir);
    SetPlatform(&platform);
    QueueMainThread mainThread;
    SetMainThread(&mainThread);
    // The terminal's status lines would bury the figures: they go to /dev/null.
    std::fflush(stdout);
    const int results = dup(STDOUT_FILENO);
    if (results < 0 || !std::freopen("/dev/null", "w", stdout)) {
        std::perror("stdout");
        return 1;
    }
    Terminal terminal(false);
    TermMessageBoxes boxes(terminal);
    SetMessageBoxHandler(&boxes);
    TerminalForm form(terminal);
    TextList texts(std::vector<std::u16string>(20));
    ITaskbar* taskbar = nullptr;
    const DownloadSettings settings = form.Settings(u"http://127.0.0.1:1/", u"", full, &texts);
    uint64_t stored = DoubleToBits(std::numeric_limits<double>::max());

    std::vector<double> ours, theirs;
    size_t left = 0;
    for (int r = 0; r < runs; ++r) {
        FileList files = list;
        TDownloaderThread worker(true, &stored, &taskbar, settings);
        auto t0 = std::chrono::steady_clock::now();
        worker.CheckFiles(files, !full, stored);
        auto t1 = std::chrono::steady_clock::now();
        mainThread.ProcessPending();
        left = files.empty() ? 0 : files.size() - 1;
        if (!Find()) {
            std::fprintf(stderr, "bench_check: find failed\n");
            return 1;
        }
        auto t2 = std::chrono::steady_clock::now();
        ours.push_back(Seconds(t1 - t0));
        theirs.push_back(Seconds(t2 - t1));
    }
    dprintf(results, "%s check of %zu entries (%zu left to fetch), median of %d: CheckFiles %.3f s, find -type f %.3f s; "
                "ratio %.2f\n",
                full ? "full" : "quick", list.size(), left, runs, Median(ours), Median(theirs),
                Median(ours) / Median(theirs));
    SetMessageBoxHandler(nullptr);
    SetMainThread(nullptr);
    SetPlatform(nullptr);
    return 0;
}
