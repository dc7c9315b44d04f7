#pragma once
// The run's side of the window: the changes a worker gathers for the controls,
// carried to the main thread with each report (Synchronize: the worker waits
// until the window applied them), the status line, and the figures that the
// progress texts are made of.
#include "run/Controls.h"
#include "run/DownloadSettings.h"
#include "run/Progress.h"
#include "run/TextIds.h"

#include <cstdint>
#include <functional>
#include <string>

// Bytes fetched so far and the clock the speed text is sampled with.
struct FetchProgress {
    int64_t received = 0;         // compressed bytes of this run's fetch transfers
    int64_t total = 0;            // what the fetch will bring in all
    int64_t receivedAtSample = 0; // received when the speed was last sampled
    double smoothedRate = 0;      // bytes per second as shown (SmoothedRate); 0: none yet
    int64_t sampleStart = 0;      // performance counter at that sample
    int64_t counterNow = 0;
    int64_t counterFrequency = 1;
};

class RunReporter {
public:
    RunReporter(const DownloadSettings& controls, ITaskbar** taskbar);

    // The status text becomes the text `id`, and the status Tag id with it.
    void SetStatus(TextId id);
    // The same followed by a path: the Tag is -id, the path its variable part.
    void SetStatus(TextId id, const std::u16string& variablePart);
    void SetStatusTag(int tag, const std::u16string& variablePart = {});
    void SetProgressLabelsVisible(bool visible);

    // Sends what changed since the last report and waits until it is shown.
    void Report();
    // Report, with `meanwhile` run on this thread while the window applies it.
    void ReportWhile(const std::function<void()>& meanwhile);

    // "Unable to download...": the box, then the failed status.
    void FailureReport();
    // Another launcher is updating the folder: say so.
    void FolderBusyReport();
    // The end of every run but a stopped one: progress full, labels hidden, no
    // taskbar progress, buttons on.
    void ClosingReport();
    void SetButtonsEnabled(bool enabled);
    void SetTaskbarState(TaskbarState state);

    // An object of `size` bytes for `path` starts: the status names the file, the
    // file bar starts at 0, and the first of the run clears the speed text. Reports.
    void ShowFetchStart(const std::u16string& path, int64_t size);
    // The bars, size, percent and speed texts after progress.received grew, with
    // the current object at `filePosition`.
    void ShowFetchProgress(int64_t filePosition);

    // The active language's text `id`.
    std::u16string Text(TextId id) const;
    const TextList* Texts() const { return controls_.texts; }
    // The total bar, for the checker threads' own posts of their progress.
    IProgressBar* TotalBar() const { return controls_.totalBar; }

    // Max of the total bar as the last report left it.
    int64_t TotalBarMax() const { return totalBarMax_; }

    UiState ui;
    FetchProgress progress;

private:
    const DownloadSettings controls_;
    ITaskbar** taskbar_;
    // Pending changes carried with the next report.
    bool pendingTag_ = false;
    int tag_ = 0;
    std::u16string variablePart_;
    bool pendingVisibility_ = false;
    bool labelsVisible_ = false;
    int64_t totalBarMax_ = 0;
};
