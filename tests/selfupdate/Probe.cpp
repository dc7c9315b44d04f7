// A minimal launcher for the self-update test: one update run in its own folder
// against the base address in "probe.cfg", then "marker-<version>" records the
// final status Tag and whether the run handed over to a new executable.
#include "BuiltinStrings.h"
#include "DownloaderThread.h"
#include "MainThread.h"
#include "Platform.h"
#include "Text.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <unistd.h>

#ifndef PROBE_VERSION
#error PROBE_VERSION names the build
#endif

namespace {

class ProbePlatform : public PosixPlatform {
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

} // namespace

int main()
{
    const std::string folder = FolderOf(ExecutableFilePath());
    if (chdir(folder.c_str()) != 0)
        return 3;
    std::ifstream cfg(folder + "probe.cfg");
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
    }
    std::ofstream(folder + "marker-" + std::to_string(PROBE_VERSION))
        << "tag=" << status.tag << " handover=" << (platform.terminate ? 1 : 0) << "\n";
    SetPlatform(nullptr);
    SetMainThread(nullptr);
    return 0;
}
