// A minimal launcher for the self-update test: one update run in its own folder
// against the base address in "probe.cfg", then "marker-<version>" records the
// final status Tag and whether the run handed over to a new executable.
// The same source builds for Windows, where the folder's name may hold any
// letter: files are named through std::filesystem's UTF-8 paths.
#include "BuiltinStrings.h"
#include "run/DownloaderThread.h"
#include "FileSystem.h"
#include "MainThread.h"
#include "Platform.h"
#include "Text.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef PROBE_VERSION
#error PROBE_VERSION names the build
#endif

namespace {

class ProbePlatform : public SystemPlatform {
public:
    void RequestTerminate() override { terminate = true; }
    std::atomic<bool> terminate{false};
};

class StatusLabel : public ILabel {
public:
    void SetCaption(const std::u16string& c) override { caption = c; }
    std::u16string Caption() const override { return caption; }
    void SetVisible(bool) override {}
    bool Visible() const override { return true; }
    void SetTag(int t) override { tag = t; }
    int Tag() const override { return tag; }
    void SetVariablePart(const std::u16string&) override {}
    std::u16string VariablePart() const override { return {}; }
    std::u16string caption;
    int tag = 0;
};

std::filesystem::path Utf8Path(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

} // namespace

int main()
{
    const std::string folder = FolderOf(ExecutableFilePath());
    if (SetWorkingFolder(folder))
        return 3;
    std::ifstream cfg(Utf8Path(folder + "probe.cfg"));
    std::string base;
    std::getline(cfg, base);

    QueueMainThread mainThread;
    SetMainThread(&mainThread);
    ProbePlatform platform;
    SetPlatform(&platform);

    StatusLabel status;
    TextList texts(LanguageBlock(0, BuiltinString));
    DownloadSettings settings;
    settings.baseAddress = Utf8ToUtf16(base);
    settings.statusLabel = &status;
    settings.texts = &texts;
    uint64_t stamp = 0;
    ITaskbar* taskbar = nullptr;
    {
        TDownloaderThread worker(true, &stamp, &taskbar, settings);
        worker.Start();
        mainThread.RunUntil([&] { return worker.Finished(); });
        worker.WaitFor();
        // As the window does: a started hand-over closes it.
        if (worker.Outcome().end == RunEnd::SelfUpdateStarted)
            platform.RequestTerminate();
    }
    std::ofstream(Utf8Path(folder + "marker-" + std::to_string(PROBE_VERSION)), std::ios::binary)
        << "tag=" << status.tag << " handover=" << (platform.terminate ? 1 : 0) << "\n";
    SetPlatform(nullptr);
    SetMainThread(nullptr);
    return 0;
}
