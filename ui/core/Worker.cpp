#include "Worker.h"

#include "Platform.h"
#include "PlayerMenu.h"
#include "install/Channel.h"
#include "run/DownloaderThread.h"
#include "Settings.h"

void EndAfterRun(const RunOutcome& outcome)
{
    if (outcome.end == RunEnd::SelfUpdateStarted) {
        // The hand-over script waits for this process: the window closes as the player's Close would.
        Platform().RequestTerminate();
        return;
    }
    if (EndsTheLauncher(outcome.end))
        Platform().ExitProcess(ExitCodeFor(outcome.end));
}

void StartWorker(std::unique_ptr<TDownloaderThread>& worker, const WorkerControls& controls, ITaskbar** taskbar,
                 bool fullCheck)
{
    const Settings& settings = GlobalSettings();
    DownloadSettings s;
    s.baseAddress = settings.baseAddress;
    s.gamePath = settings.gamePath;
    s.fullCheck = fullCheck;
    s.publicKeys = settings.publicKeys;
    s.requireUpdate = settings.requireUpdate;
    s.maxSpeed = LimitInForce(settings.maxSpeed); // the player's choice, else the operator's
    s.mirrors = settings.mirrors;
    s.proxy = settings.proxy;
    s.statusLabel = controls.status;
    s.percentLabel = controls.percent;
    s.sizeLabel = controls.size;
    s.speedLabel = controls.speed;
    s.fileBar = controls.fileBar;
    s.totalBar = controls.totalBar;
    s.startButton = controls.start;
    s.checkButton = controls.check;
    s.texts = controls.texts;
    auto next = std::make_unique<TDownloaderThread>(true, &GlobalSettings().storedTimestamp, taskbar, s);
    if (!next->Usable())
        Platform().ExitProcess(ExitCodeFor(next->Outcome().end)); // the box said why
    next->runEnded = EndAfterRun;
    next->channelsListed = RememberChannels;
    // The previous run's destructor waits for its thread while serving the
    // main thread's queue, so a worker waiting in Synchronize can finish.
    worker.reset();
    worker = std::move(next);
    worker->Start();
}
