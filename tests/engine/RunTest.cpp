/*
 * Runs the download worker from construction to its end and checks what it showed, what it asked
 * the server for and what it left on disk. Controls, message boxes and taskbar write into one
 * event log, ui.log, which is read whole where order matters and by prefix elsewhere. The
 * ServedRun tests publish a folder with its files.xml, let a local server hand it out and count
 * the requests. storedTimestamp is shared with the worker: it goes in as the newest timestamp
 * known so far and comes back raised, together with data.dat, when a fetch brought something
 * newer. List and data file helpers are also called directly.
 */
#include "run/DownloaderThread.h"
#include "run/DataFile.h"
#include "ServedFixture.h"
#include "Text.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

namespace {
// It ends with a slash, so it passes the address check and the failure comes from the connection.
const char* kUnreachable = "http://127.0.0.1:1/"; // nothing listens on port 1

std::vector<std::string> StatusTexts(const EventLog& log)
{
    std::vector<std::string> out;
    // rfind with position 0 tests for a prefix. "status.tag=" and "status.part=" do not match, as
    // a dot follows "status" there, and 7 is the length of "status=".
    for (const std::string& e : log.Events())
        if (e.rfind("status=", 0) == 0)
            out.push_back(e.substr(7));
    return out;
}

std::vector<std::string> Boxes(const EventLog& log) { return log.With("box:"); }
} // namespace

using Worker = WorkerFixture;

TEST_F(Worker, AddressMustEndWithSlash)
{
    struct Case {
        std::string address;
        bool accepted;
    } cases[] = {{"", false}, {"http://127.0.0.1:1", false}, {"http://127.0.0.1:1/", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        ui.log.Clear();
        // A refused address ends the process, which the fixture turns into a thrown ProcessExit.
        // The -1 stays when nothing was thrown, so it stands for a worker that was made.
        int code = -1;
        try {
            MakeWorker(c.address);
        } catch (const ProcessExit& e) {
            code = e.code;
        }
        if (c.accepted) {
            EXPECT_EQ(code, -1);
            EXPECT_TRUE(Boxes(ui.log).empty());
        } else {
            EXPECT_EQ(code, 1);
            EXPECT_EQ(Boxes(ui.log),
                      (std::vector<std::string>{"Error|Address is not ending with \"/\"! (Did you use Brandsmith?)|error"}));
        }
    }
}

// The channel names a file beside "data.dat"; an older brandsmith embedded any text.
TEST_F(Worker, AnEmbeddedChannelThatIsNoChannelNameEndsTheStart)
{
    // An empty channel is accepted like a named one, while an upper-case letter or a path is
    // refused. Unlike a wrong address this does not end the process: the constructor returns, and
    // the caller has to ask Usable() before going on.
    struct Case {
        std::string channel;
        bool accepted;
    } cases[] = {{"beta", true}, {"default", true}, {"", true}, {"../../x", false}, {"Beta", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        ui.log.Clear();
        DownloadSettings settings = ui.Settings("http://127.0.0.1:1/", "", false);
        settings.channel = c.channel;
        TDownloaderThread worker(true, &storedTimestamp, &ui.taskbar, settings);
        EXPECT_EQ(worker.Usable(), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(Boxes(ui.log).empty());
        } else {
            EXPECT_EQ(worker.Outcome().end, RunEnd::StartupFailed);
            EXPECT_EQ(Boxes(ui.log), (std::vector<std::string>{"Error|Channel \"" + c.channel +
                                                               "\" is not a channel name! (Did you use "
                                                               "Brandsmith?)|error"}));
        }
    }
}

TEST_F(Worker, UnreachableServerGivesFailureReportThenClosingSteps)
{
    // A maximum of 0 makes the order of the closing steps visible: the bar's position is applied
    // before its maximum, so the taskbar first reads 1/0.
    ui.totalBar.SetMax(0);
    ui.log.Clear();
    EXPECT_EQ(RunWorker(kUnreachable), std::nullopt);
    // The whole log is compared, so a step added, dropped or moved in the worker shows up here.
    // The message box comes before the closing steps, and the buttons are enabled again at the
    // very end, when the window is already reset.
    const std::vector<std::string> expected = {
        "start.enabled=0", "check.enabled=0",
        "size.visible=1", "speed.visible=1", "status.tag=8", "status.part=", "status=Downloading updates list",
        "speed=",
        "box:Unable to download...||error",
        "status.tag=3", "status.part=", "status=Could not update files",
        "size.visible=0", "speed.visible=0",
        "fileBar.position=1", "fileBar.max=1", "totalBar.position=1", "taskbar.value=1/0", "totalBar.max=1",
        "size=", "speed=",
        "taskbar.state=none",
        "start.enabled=1", "check.enabled=1",
    };
    EXPECT_EQ(ui.log.Events(), expected);
    EXPECT_FALSE(Exists("data.dat"));
}

TEST_F(Worker, PartitionPutsLargeEntriesFirst)
{
    auto list = [](std::initializer_list<std::pair<const char16_t*, int64_t>> items) {
        FileList l;
        for (auto& [p, s] : items) {
            File f;
            f.path = p;
            f.size = s;
            l.push_back(f);
        }
        l.push_back(File());
        return l;
    };
    // The end marker has an empty path and prints as "|", which lets each expected string show
    // that it stayed last.
    auto paths = [](const FileList& l) {
        std::string out;
        for (const File& f : l)
            out += f.path.empty() ? std::string("|") : U8(f.path);
        return out;
    };
    // Large entries are swapped forward in place, so they keep their order but small ones may not.
    // In the second case D changes places with A, which gives DBCA and not DABC. In the first, B
    // swaps with A, D with A again and E with C, which gives BDEAC.
    const int64_t small = 100, large = LargeFileSize + 1;
    struct Case {
        FileList in;
        std::string out;
    } cases[] = {
        {list({{u"A", small}, {u"B", large}, {u"C", small}, {u"D", large}, {u"E", large}}), "BDEAC|"},
        {list({{u"A", small}, {u"B", small}, {u"C", small}, {u"D", large}}), "DBCA|"},
        {list({{u"A", LargeFileSize}, {u"B", large}}), "BA|"}, // exactly LargeFileSize is not large
        {list({{u"A", large}, {u"B", large}}), "AB|"},
        {FileList(), ""},
    };
    for (Case& c : cases) {
        PartitionLarge(c.in);
        EXPECT_EQ(paths(c.in), c.out);
    }
}

TEST_F(Worker, NewestIsTheFirstGreatestTimestamp)
{
    auto entry = [](const char16_t* p, double t) {
        File f;
        f.path = p;
        f.timestamp = DoubleToBits(t);
        return f;
    };
    // The result is an index, or -1 for a list without even an end marker. A later entry wins only
    // by being greater, so of the two 3s the first is taken, and a NaN in front is never replaced
    // because comparisons with it are false.
    EXPECT_EQ(FindNewest(FileList()), -1);
    EXPECT_EQ(FindNewest(FileList{entry(u"a", 1), entry(u"b", 3), entry(u"c", 3), File()}), 1);
    EXPECT_EQ(FindNewest(FileList{entry(u"a", std::nan("")), entry(u"b", 2), File()}), 0); // NaN never loses
    EXPECT_EQ(FindNewest(FileList{entry(u"a", -1), File()}), 1);                          // the end marker has 0
}

TEST_F(Worker, DataFileLiesBesideTheGame)
{
    // The game path's last component is dropped, whether a slash or a backslash stands before it,
    // and the folder that remains is written with slashes. An empty path means the launcher's own
    // folder.
    struct Case {
        const char16_t* gamePath;
        const char* expected;
    } cases[] = {
        {u"game.exe", "/l/data.dat"},
        {u"", "/l/data.dat"},
        {u"bin\\game.exe", "/l/bin/data.dat"},
        {u"bin/x64\\game", "/l/bin/x64/data.dat"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataFilePath("/l/", c.gamePath), c.expected);

    WriteDataFile(folder + "data.dat", 0x3FF0000000000001ull);
    // The file is the eight bytes of the timestamp's bits, lowest byte first. The length is given
    // to std::string because the content holds zero bytes, which would otherwise end it. The last
    // bit is set so that a detour through rounded text would be noticed.
    EXPECT_EQ(ReadFile("data.dat"), std::string("\x01\0\0\0\0\0\xF0\x3F", 8));
    EXPECT_EQ(ReadDataFile(folder + "data.dat"), 0x3FF0000000000001ull);
    EXPECT_THROW(WriteDataFile(folder + "missing/data.dat", 1), std::runtime_error);
    // Reading a missing file gives 0, the same as never having updated, while failing to write one
    // throws.
    EXPECT_EQ(ReadDataFile(folder + "missing/data.dat"), 0u);
}

class ServedRun : public ServedFixture {};

TEST_F(ServedRun, UpToDateFolderShowsTheSpineAndKeepsDataFile)
{
    std::vector<PublishedFile> files = {{"a.txt", "alpha"}, {"sub\\b.txt", "beta"}};
    // The newest entry equals the stored timestamp, so the run has nothing newer to record and
    // must leave data.dat unwritten.
    files[0].timestamp = DoubleToBits(5.0);
    Publish(served.Path(), files);
    WriteFile("a.txt", "alpha");
    WriteFile("sub/b.txt", "beta");
    storedTimestamp = DoubleToBits(5.0);

    EXPECT_EQ(RunWorker(server->BaseAddress()), std::nullopt);
    EXPECT_EQ(StatusTexts(ui.log), (std::vector<std::string>{"Downloading updates list", "", "Checking files, please wait...",
                                                             "", "All files are up to date, You may start the game"}));
    // Tag 7 is the end with nothing to fetch; a run that fetched files ends with 6, and a failed
    // one with 3.
    EXPECT_EQ(ui.status.Tag(), 7);
    EXPECT_TRUE(ui.start.Enabled());
    EXPECT_TRUE(ui.check.Enabled());
    EXPECT_FALSE(ui.size.Visible());
    EXPECT_FALSE(ui.speed.Visible());
    EXPECT_EQ(ui.fileBar.Position(), 1);
    EXPECT_EQ(ui.totalBar.Max(), 1);
    EXPECT_TRUE(Boxes(ui.log).empty());
    EXPECT_FALSE(Exists("data.dat"));
    EXPECT_EQ(server->Count("GET", "files.xml"), 1u);
    // The manifest is the one thing asked for: both files were found good on disk.
    EXPECT_EQ(server->Requests().size(), 1u);
}

TEST_F(ServedRun, ManifestProgressFollowsContentLength)
{
    // A manifest of exactly 1,234,567 bytes, padded with a comment.
    std::string manifest = "<files>\n<!--";
    const std::string tail = "-->\n</files>\n";
    // Head and tail are 12 and 13 bytes, so 1,234,542 padding bytes bring the file to exactly
    // 1,234,567, a size whose text, "1.2 MB", and bar maximum are easy to recognise.
    manifest += std::string(1234567 - manifest.size() - tail.size(), 'x') + tail;
    WriteFileBytes(served / "files.xml", manifest);

    // Header names are case-insensitive; HTTP/2 always sends them in lower case.
    for (const char* name : {"Content-Length", "content-length", "CONTENT-LENGTH"}) {
        SCOPED_TRACE(name);
        server->ClearRules();
        server->AddRule({.path = "files.xml", .lengthName = name});
        ui.log.Clear();
        EXPECT_EQ(RunWorker(server->BaseAddress()), std::nullopt);
        auto fileMax = ui.log.With("fileBar.max=");
        ASSERT_FALSE(fileMax.empty());
        // The first maximum is the one taken from the header; the closing steps later set it to 1.
        EXPECT_EQ(fileMax.front(), "1234567");
        auto sizes = ui.log.With("size=");
        // The closing steps empty the size text. Without removing the empty entries, back() would
        // give that instead of the last progress shown.
        sizes.erase(std::remove(sizes.begin(), sizes.end(), std::string()), sizes.end());
        ASSERT_FALSE(sizes.empty());
        EXPECT_EQ(sizes.back(), "1.2 MB / 1.2 MB");
        EXPECT_EQ(ui.status.Tag(), 7);
    }
}

TEST_F(ServedRun, WithoutContentLengthTheBarsKeepTheirMaximum)
{
    Publish(served.Path(), {});
    FaultRule rule;
    rule.path = "files.xml";
    rule.contentLength = false;
    server->AddRule(rule);
    ui.fileBar.SetMax(1);
    ui.log.Clear();
    EXPECT_EQ(RunWorker(server->BaseAddress()), std::nullopt);
    EXPECT_EQ(ui.log.With("fileBar.max="), (std::vector<std::string>{"1"})); // only the closing steps' value
    EXPECT_EQ(ui.status.Tag(), 7);
}

// An error page is no manifest: the run fails as when no manifest came.
TEST_F(ServedRun, ErrorPageIsNoManifest)
{
    FaultRule rule;
    rule.path = "files.xml";
    // The body is never parsed as a manifest: the box is the plain download failure, without the
    // "Error|" title that a raised error gets.
    rule.status = 404;
    rule.body = "not xml at all";
    server->AddRule(rule);
    EXPECT_EQ(RunWorker(server->BaseAddress()), std::nullopt);
    EXPECT_EQ(Boxes(ui.log), (std::vector<std::string>{"Unable to download...||error"}));
    EXPECT_EQ(StatusTexts(ui.log), (std::vector<std::string>{"Downloading updates list", "Could not update files"}));
    EXPECT_TRUE(ui.start.Enabled()); // closing steps ran
}

TEST_F(ServedRun, RaisedErrorIsShownAndLeavesButtonsDisabled)
{
    // A hash that cannot be parsed raises an error out of the run, which skips the closing steps.
    // That is why the buttons stay as the start of the run left them, and the log has a single
    // "start.enabled=0".
    WriteFileBytes(served / "files.xml", "<files><normal path=\"a\" hash=\"123\"/></files>");
    EXPECT_EQ(RunWorker(server->BaseAddress()), std::nullopt);
    EXPECT_EQ(Boxes(ui.log), (std::vector<std::string>{"Error|Invalid hash: 123|error"}));
    EXPECT_FALSE(ui.start.Enabled());
    EXPECT_FALSE(ui.check.Enabled());
    EXPECT_EQ(ui.log.With("start.enabled="), (std::vector<std::string>{"0"}));
}

TEST_F(ServedRun, StopRequestBeforeTheFetchEndsTheRunQuietly)
{
    Publish(served.Path(), {{"a.txt", "alpha"}});
    auto worker = MakeWorker(server->BaseAddress());
    // The request is made before the run starts, so the worker has to notice it at its first
    // chance.
    worker->Terminate();
    EXPECT_EQ(Run(*worker), std::nullopt);
    EXPECT_EQ(worker->Outcome().end, RunEnd::Stopped);
    // Even the manifest's transfer ends from its progress callback before it asks.
    EXPECT_EQ(StatusTexts(ui.log), (std::vector<std::string>{"Downloading updates list"}));
    EXPECT_EQ(server->Requests().size(), 0u);
    EXPECT_TRUE(Boxes(ui.log).empty());
    EXPECT_FALSE(Exists("a.txt"));
    EXPECT_FALSE(Exists("data.dat"));
    // A stopped run leaves out the closing steps as well, so the start button stays disabled.
    EXPECT_FALSE(ui.start.Enabled());
}

TEST_F(ServedRun, PathOutsideTheGameFolderIsRefusedBeforeAnythingIsWritten)
{
    // The good entry stands first on purpose: all paths are checked before the first fetch, so
    // even ok.txt must not appear on disk, and the manifest remains the only request.
    Publish(served.Path(), {{"ok.txt", "fine"}, {"..\\escape.txt", "bad"}});
    EXPECT_EQ(RunWorker(server->BaseAddress()), std::nullopt);
    auto boxes = Boxes(ui.log);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Error|", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find("..\\escape.txt"), std::string::npos) << boxes[0];
    EXPECT_EQ(server->Requests().size(), 1u);
    EXPECT_FALSE(Exists("ok.txt"));
    EXPECT_TRUE(ui.start.Enabled()); // closing steps ran
}

TEST_F(ServedRun, SkippedSelfEntryIsHandedOver)
{
    PublishedFile self{"launcher", "new launcher"};
    Publish(served.Path(), {}, &self);
    std::u16string seen;
    EXPECT_EQ(RunWorker(server->BaseAddress(), {}, false,
                        [&](TDownloaderThread& w) {
                            // With self-update not allowed, the launcher's own entry goes to the
                            // callback instead of being fetched. Both settings have to be in place
                            // before the worker runs, hence the hook. Nothing is written under
                            // either name, and the run counts as up to date.
                            w.selfUpdateAllowed = false;
                            w.selfEntrySkipped = [&](const File& s) { seen = s.path; };
                        }),
              std::nullopt);
    EXPECT_EQ(seen, u"launcher");
    EXPECT_FALSE(Exists("launcher"));
    EXPECT_FALSE(Exists("launcher.new"));
    EXPECT_EQ(ui.status.Tag(), 7);
}

TEST_F(ServedRun, QuickCheckAndDataFileAfterAFetch)
{
    // An entry older than the stored timestamp is trusted without a look at its content: in the
    // second row "old" stays although the server has "alpha". A stored 0 or a full check compares
    // digests instead. data.dat is written when the newest entry is greater than the stored value:
    // 6 against 5 rewrites it, 5 against 5 and 3 against 5 do not, even though a file was fetched.
    struct Case {
        const char* name;
        double stored, entry;
        const char* local; // nullptr: missing
        bool fullCheck;
        bool fetched;
        double dataFile; // 0: not written
    } cases[] = {
        {"stored 0 verifies by digest", 0, 3, "old", false, true, 3},
        {"older entry trusted", 5, 3, "old", false, false, 0},
        {"full check verifies older entry", 5, 3, "old", true, true, 0},
        {"equal newest keeps data.dat", 5, 5, nullptr, false, true, 0},
        {"greater newest rewrites data.dat", 5, 6, nullptr, false, true, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one game folder, so both files are removed first; otherwise the copy
        // fetched by one row would count as present in the next.
        std::filesystem::remove(folder + "a.txt");
        std::filesystem::remove(folder + "data.dat");
        PublishedFile f{"a.txt", "alpha"};
        f.timestamp = DoubleToBits(c.entry);
        Publish(served.Path(), {f});
        if (c.local)
            WriteFile("a.txt", c.local);
        storedTimestamp = DoubleToBits(c.stored);
        server->ClearRequests();
        ui.log.Clear();

        EXPECT_EQ(RunWorker(server->BaseAddress(), {}, c.fullCheck), std::nullopt);
        // One request is for the manifest, the second for the file's content.
        EXPECT_EQ(server->Requests().size(), c.fetched ? 2u : 1u);
        // local may be nullptr only in rows that fetch, since it is compared here in the others.
        EXPECT_EQ(ReadFile("a.txt"), c.fetched ? "alpha" : c.local);
        EXPECT_EQ(ui.status.Tag(), c.fetched ? 6 : 7);
        if (c.dataFile != 0) {
            EXPECT_EQ(ReadDataFile(folder + "data.dat"), DoubleToBits(c.dataFile));
            // The worker updates the caller's variable together with the file, so a second run in
            // the same process starts from the new value.
            EXPECT_EQ(storedTimestamp, DoubleToBits(c.dataFile));
        } else {
            EXPECT_FALSE(Exists("data.dat"));
            EXPECT_EQ(storedTimestamp, DoubleToBits(c.stored));
        }
    }
}

TEST_F(ServedRun, DataFileInAMissingFolderIsARaisedError)
{
    PublishedFile f{"a.txt", "alpha"};
    f.timestamp = DoubleToBits(2);
    Publish(served.Path(), {f});
    // The game's folder is created by the fetch; make it a file so that it cannot be.
    WriteFile("bin", "not a folder");
    EXPECT_EQ(RunWorker(server->BaseAddress(), "bin\\game.exe"), std::nullopt);
    auto boxes = Boxes(ui.log);
    ASSERT_FALSE(boxes.empty());
    // The first file written beside the game is the mark that the folder is being changed.
    EXPECT_EQ(boxes.back().rfind("Error|Cannot create file \"" + folder + "bin/incomplete.dat\"", 0), 0u) << boxes.back();
    EXPECT_FALSE(ui.start.Enabled());
    // The timestamp must not move when the run fails; a raised value would make the next run trust
    // entries that were never brought.
    EXPECT_EQ(storedTimestamp, 0u);
}
