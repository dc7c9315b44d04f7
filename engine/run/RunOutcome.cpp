/*
 * Turns the way a run ended into two separate answers: whether the launcher ends, and its exit
 * code.
 */
#include "run/RunOutcome.h"

bool EndsTheLauncher(RunEnd end)
{
    switch (end) {
    case RunEnd::FetchFailed:
    case RunEnd::Refused:
    case RunEnd::SelfUpdateStarted:
    case RunEnd::StartupFailed:
        return true;
    case RunEnd::UpToDate:
    case RunEnd::Failed:
    case RunEnd::FolderBusy:
    case RunEnd::Stopped:
    case RunEnd::Aborted:
    case RunEnd::Offline:
    case RunEnd::Paused:
        return false;
    }
    // Reached only by a value outside the listed ones.
    return false;
}

int ExitCodeFor(RunEnd end)
{
    switch (end) {
    case RunEnd::UpToDate:
    case RunEnd::SelfUpdateStarted:
        return 0;
    case RunEnd::StartupFailed:
        return 1;
    case RunEnd::Offline:
        return OfflineExitCode;
    // Refused, stopped and paused runs share this code with failures.
    default:
        return 2;
    }
}
