#pragma once
// How an update run ended. The engine never ends the process: the window,
// launcher-cli and the tests read the outcome and decide. Every ending that
// shows the player a reason has shown it (a message box, the status line)
// before the outcome is handed over, so a front end that ends the process
// right away keeps "the message, then the end".
#include <string>

enum class RunEnd {
    UpToDate,          // final status "Download complete" or "All files are up to date"
    Failed,            // stopped before the folder changed (no manifest, a bad one): the window stays, buttons on
    FetchFailed,       // the fetch failed: the launcher ends, as after any failed download
    Refused,           // a signed manifest failed its checks: nothing changed, the launcher ends
    FolderBusy,        // another launcher is updating the folder: nothing changed, the window stays
    SelfUpdateStarted, // the hand-over script runs: the launcher ends so that it can be replaced
    Stopped,           // the owner asked the run to stop: nothing more is shown
    Aborted,           // an unexpected error was shown: the buttons stay off, the window stays
    StartupFailed,     // the settings cannot be used (a base address without "/"): shown, the launcher ends
    Offline,           // the server cannot be reached and the folder is whole: said so, Start stays on
    Paused,            // the player paused the run: what is in place stays, the status says so, a new run resumes
};

struct RunOutcome {
    RunEnd end = RunEnd::Aborted;
    std::u16string reason; // what was shown, where a text says why (empty otherwise)
};

// Whether the launcher's window ends its process after this outcome.
bool EndsTheLauncher(RunEnd end);
constexpr int OfflineExitCode = 3;
// The process's exit code for an outcome: 0 for an up-to-date folder (and for a
// self-update, whose new launcher carries on), 1 for start-up failures, 2 for
// every other run that did not bring the folder up to date, 3 when the server
// could not be reached but the installed version can be played.
int ExitCodeFor(RunEnd end);
