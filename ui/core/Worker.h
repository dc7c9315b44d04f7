#pragma once
// Starting an update run from the window: the run's settings from the
// process-wide Settings and the form's controls, a new worker, and the previous
// one destroyed (its destructor waits for its thread) before the new one starts.
#include "run/Controls.h"

#include <memory>

class TDownloaderThread;

struct WorkerControls {
    ILabel* status = nullptr;
    ILabel* percent = nullptr;
    ILabel* size = nullptr;
    ILabel* speed = nullptr;
    IProgressBar* fileBar = nullptr;
    IProgressBar* totalBar = nullptr;
    IButton* start = nullptr;
    IButton* check = nullptr;
    TextList* texts = nullptr;
};

struct RunOutcome;

// The window's end after a run: it closes for a self-update, and ends the
// process, with launcher-cli's exit codes, where the outcome ends the launcher
// (a failed fetch, a refused manifest); otherwise it stays. Called on the
// worker's thread, right after the run showed its last message.
void EndAfterRun(const RunOutcome& outcome);

void StartWorker(std::unique_ptr<TDownloaderThread>& worker, const WorkerControls& controls, ITaskbar** taskbar,
                 bool fullCheck);
