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

void StartWorker(std::unique_ptr<TDownloaderThread>& worker, const WorkerControls& controls, ITaskbar** taskbar,
                 bool fullCheck);
