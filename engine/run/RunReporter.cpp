/*
 * Gathers what a run wants to show and hands it to the window's controls on the main thread. The
 * setters only fill `ui` and the pending fields, so nothing is visible until Report or ReportWhile
 * carries them across in one go. Button and taskbar changes skip that gathering and cross over at
 * once.
 */
#include "run/RunReporter.h"

#include "MainThread.h"
#include "MessageBox.h"
#include "Platform.h"
#include "run/EngineTexts.h"

RunReporter::RunReporter(const DownloadSettings& controls, ITaskbar** taskbar) : controls_(controls), taskbar_(taskbar)
{
    progress.counterFrequency = Platform().PerformanceFrequency();
}

// Only the last tag before a report survives. A call without a path also clears the path of the
// one before.
void RunReporter::SetStatusTag(int tag, const std::u16string& variablePart)
{
    pendingTag_ = true;
    tag_ = tag;
    variablePart_ = variablePart;
}

void RunReporter::SetStatus(TextId id)
{
    SetStatusTag(TextIndex(id));
    ui.SetStatusText(Text(id));
}

void RunReporter::SetStatus(TextId id, const std::u16string& variablePart)
{
    // The sign tells the two kinds of status apart: Downloading (4) with a path is stored as tag
    // -4.
    SetStatusTag(-TextIndex(id), variablePart);
    ui.SetStatusText(StatusCaption(Text(id), variablePart));
}

void RunReporter::SetProgressLabelsVisible(bool visible)
{
    pendingVisibility_ = true;
    labelsVisible_ = visible;
}

std::u16string RunReporter::Text(TextId id) const { return LangText(controls_.texts, TextIndex(id)); }

void RunReporter::Report() { ReportWhile(nullptr); }

void RunReporter::ReportWhile(const std::function<void()>& meanwhile)
{
    // The main thread reads `ui` and the pending fields while `meanwhile` runs on the calling
    // thread, so `meanwhile` must not change them.
    MainThread().SynchronizeWhile([this] {
        if (pendingVisibility_) {
            pendingVisibility_ = false;
            if (controls_.sizeLabel)
                controls_.sizeLabel->SetVisible(labelsVisible_);
            if (controls_.speedLabel)
                controls_.speedLabel->SetVisible(labelsVisible_);
        }
        if (pendingTag_) {
            pendingTag_ = false;
            if (controls_.statusLabel) {
                controls_.statusLabel->SetTag(tag_);
                controls_.statusLabel->SetVariablePart(variablePart_);
            }
        }
        // `taskbar_` points to the owner's pointer, which is read anew at each report and may be
        // null at either level.
        ApplyUiState(ui, controls_, taskbar_ ? *taskbar_ : nullptr);
        if (controls_.totalBar)
            totalBarMax_ = controls_.totalBar->Max();
    }, meanwhile);
}

void RunReporter::FailureReport()
{
    SetStatusTag(TextIndex(TextId::UpdateFailed));
    MessageBox(u"", u"Unable to download...", MsgIcon::Error);
    SetStatus(TextId::UpdateFailed);
    Report();
}

void RunReporter::FolderBusyReport()
{
    SetStatusTag(TextIndex(TextId::UpdateFailed));
    MessageBox(FolderBusyText, FolderBusyCaption, MsgIcon::Warning);
    SetStatus(TextId::UpdateFailed);
    Report();
}

void RunReporter::ClosingReport()
{
    SetProgressLabelsVisible(false);
    // Position 1 of 1 fills both bars whatever sizes the run had, even when it fetched nothing.
    ui.SetFileMax(1).SetFilePosition(1).SetTotalMax(1).SetTotalPosition(1).SetSizeText(u"").SetSpeedText(u"");
    Report();
    SetTaskbarState(TaskbarState::NoProgress);
    SetButtonsEnabled(true);
}

void RunReporter::SetButtonsEnabled(bool enabled)
{
    MainThread().Synchronize([this, enabled] { ApplyButtons(controls_, enabled); });
}

void RunReporter::SetTaskbarState(TaskbarState state)
{
    MainThread().Synchronize([this, state] {
        if (taskbar_ && *taskbar_)
            (*taskbar_)->SetProgressState(state);
    });
}

void RunReporter::ShowFetchStart(const std::u16string& path, int64_t size)
{
    SetStatus(TextId::Downloading, path);
    SetProgressLabelsVisible(true);
    ui.SetFilePosition(0).SetFileMax(size);
    // Zero bytes received means the run's first object. Later files keep the measured rate, so the
    // speed text carries on between them.
    if (progress.received == 0) {
        ui.SetSpeedText(u"");
        progress.receivedAtSample = 0;
        progress.smoothedRate = 0;
    }
    Report();
}

void RunReporter::ShowFetchProgress(int64_t filePosition)
{
    FetchProgress& p = progress;
    ui.SetTotalPosition(p.received).SetFilePosition(filePosition);
    ui.SetSizeText(FetchSizeText(p.received, p.total));
    if (p.total != 0)
        ui.SetPercentText(PercentText(p.received, p.total));
    p.counterNow = Platform().PerformanceCounter();
    // The rate is sampled only after more than one second. With a frequency of 10,000,000, a gap
    // of 15,000,000 ticks is 1.5 s, and 3,000,000 new bytes give 2,000,000 bytes per second to
    // smooth.
    if (p.counterNow - p.sampleStart > p.counterFrequency) {
        const double seconds =
            static_cast<double>(p.counterNow - p.sampleStart) / static_cast<double>(p.counterFrequency);
        p.smoothedRate = SmoothedRate(p.smoothedRate, static_cast<double>(p.received - p.receivedAtSample) / seconds);
        ui.SetSpeedText(RateAndTimeLeftText(p.smoothedRate, p.total - p.received,
                                            controls_.texts ? controls_.texts->LanguageBase() : 0));
        // Both marks move together, so the next sample divides only new bytes by only new time.
        p.sampleStart = p.counterNow;
        p.receivedAtSample = p.received;
    }
    Report();
}
