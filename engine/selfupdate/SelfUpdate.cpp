// Replacing the launcher's own executable: download the new one beside it, then
// hand over to a small script (sh, or cmd.exe on Windows) that swaps the files
// once this process is gone and starts the new launcher.
#include "run/DownloaderThread.h"

#include "FileSystem.h"
#include "MessageBox.h"
#include "patch/Patch.h"
#include "Platform.h"
#include "selfupdate/BatchScript.h"
#include "selfupdate/ShellScript.h"
#include "Text.h"
#include "check/HashFile.h"
#include "fetch/GatedUnpack.h"
#include "fetch/ServerAddresses.h"
#include "fetch/TransferPolicy.h"
#include "fetch/TransferSeam.h"
#include "manifest/PathConfinement.h"
#include "unpack/EntryFile.h"

#include <curl/curl.h>
#include <optional>
#include <stdexcept>


std::optional<RunOutcome> TDownloaderThread::SelfUpdate(File self)
{
    const std::string executable = Platform().ExecutablePath();
    Digest digest{};
    const bool hashed = HashFile(executable, digest);
    if (hashed && digest == self.hash)
        return std::nullopt;

    const std::string selfPath = DiskPath(self.path);
    const bool batch = HostScriptKind() == ScriptKind::Batch;
    const std::string scriptName = batch ? BatchScriptName : UpdateScriptName;
    // Names that no quoting makes safe for cmd.exe stop the self-update before
    // anything is downloaded.
    if (batch && !BatchScriptLines(0, FileNameOf(executable), selfPath, true))
        throw std::runtime_error("The launcher cannot update itself: \"" + FileNameOf(executable) + "\" or \"" +
                                 selfPath + "\" holds a character that " + scriptName + " cannot name safely");

    FileList list{self, File()}; // the self entry and the end marker
    // The new launcher is written beside the running one, which stays until the
    // hand-over: both must fit.
    if (std::optional<std::u16string> why = NoRoomFor(list))
        return RunOutcome{RunEnd::Failed, *why};

    report.SetStatus(TextId::Downloading, self.path);
    report.Report();

    FetchProgress& progress = report.progress;
    entry.list = &list;
    entry.index = 0;
    progress.total = self.size;
    progress.received = 0;
    entry.fetchFailed = false;
    entry.openNextEntry = false;

    auto failed = [&](const std::u16string& shown) {
        DiscardEntryFile(entry);
        entry.list = nullptr;
        report.SetStatusTag(TextIndex(TextId::UpdateFailed));
        MessageBox(shown, u"Unable to download...", MsgIcon::Error);
        report.SetStatus(TextId::UpdateFailed);
        report.Report();
        return RunOutcome{RunEnd::Failed, shown};
    };

    // A patch from the running executable, when the manifest offers one: its
    // result must be the manifest's, like the full object's, before anything runs.
    bool placed = false;
    if (const PatchRef* patch = hashed ? OfferedPatch(self, digest, entry.checkSha256) : nullptr) {
        progress.total = patch->size;
        progress.sampleStart = Platform().PerformanceCounter();
        switch (FetchPatch(self, *patch, executable, FirstEntryTarget(self))) {
        case PatchOutcome::Placed:
            placed = true;
            break;
        case PatchOutcome::FallBack:
            entry.openNextEntry = true;
            break;
        case PatchOutcome::Failed:
            return failed(self.path);
        }
    }

    if (!placed) {
        ServerAddresses& addresses = transfer.addresses;
        CURL* h = transfer.handle;
        RetryPlan plan;
        CURLcode rc = CURLE_COULDNT_CONNECT;
        for (size_t at = addresses.First(); at < addresses.Count();) {
            // Escaped as every other object is: a folder separator travels as "/" (a
            // server may refuse "%2F" in a path, as Apache does by default).
            transfer.address = addresses.ObjectAt(at, self);
            // Only a 200 answer is the object, and no more than its declared size is taken in.
            GatedUnpack answer;
            answer.worker = this;
            answer.handle = h;
            answer.gate.limit = static_cast<uint64_t>(self.size);
            curl_easy_reset(h);
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &GatedUnpackWrite);
            curl_easy_setopt(h, CURLOPT_HEADERDATA, &answer.gate);
            curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &AnswerGateHeader);
            ApplyTransferSetup(h, transfer.address, settings.maxSpeed);
            // Every attempt starts the object over: nothing of a failed one is kept.
            progress.received = 0;
            progress.sampleStart = Platform().PerformanceCounter();
            rc = static_cast<CURLcode>(PerformFetch(h));
            AttemptEnd end;
            end.result = rc;
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &end.status);
            end.unreachable = AddressUnreachable(h, rc);
            answer.gate.Into(end);
            end.refusedHere = rc == CURLE_WRITE_ERROR && !answer.gate.tooLong && !answer.gate.notObject;
            end.complete = rc == CURLE_OK && (entry.index == 1 || entry.fetchFailed);
            const RetryPlan::Step step = plan.After(end);
            if (step == RetryPlan::Step::Done || step == RetryPlan::Step::GiveUp)
                break;
            if (step == RetryPlan::Step::Again) {
                if (!PauseUnlessStopped(plan.Pause()))
                    break;
                continue;
            }
            if (end.unreachable)
                addresses.MarkUnreachable(at);
            at = addresses.NextLive(at + 1);
        }

        // Downloaded code runs only when it is complete and is the manifest's: a
        // mismatching download was already removed by the unpacking.
        if (rc != CURLE_OK || entry.index != 1 || entry.fetchFailed)
            return failed(entry.fetchFailed ? self.path : list[entry.index].path);
    }
    transfer.ReleaseHandle();
    entry.list = nullptr;

    const std::string folder = Platform().LauncherFolder();
    // Only what this run wrote beside the running executable is moved into place:
    // a "<self>.new" left by anything else was never checked against the manifest.
    const bool renameNew = FirstEntryTarget(self) != selfPath;
    const int processId = Platform().ProcessId();
    std::string text;
    for (const std::string& line : batch ? *BatchScriptLines(processId, FileNameOf(executable), selfPath, renameNew)
                                         : UpdateScriptLines(processId, FileNameOf(executable), selfPath, renameNew))
        text += line + (batch ? "\r\n" : "\n");

    const std::string scriptPath = folder + scriptName;
    SysError error;
    OsFile script = OsFile::Create(scriptPath, 0755, &error);
    if (!script.IsOpen() || script.Write(text.data(), text.size()) != text.size())
        throw std::runtime_error("Cannot write " + scriptPath + ": " +
                                 (script.IsOpen() ? script.Error() : error).Message());
    script.Close();
    if (!StartScript(folder, scriptName))
        throw std::runtime_error("Cannot start " + scriptPath);
    // The script waits for this launcher to end: the front end ends it.
    return RunOutcome{RunEnd::SelfUpdateStarted, {}};
}
