/*
 * Runs CheckFiles on hand-made lists and compares what is left in them, since the check drops the
 * entries that need no download. RunCheck covers the plain cases: it writes the local files,
 * builds an entry from each Case and runs the check, while tests that need links, a socket or a
 * stop request build their own list. Fetched turns the remaining list into names. The worker is
 * made for its report, through which status lines, message boxes and the byte total come back. The
 * processor count has to be set before the check runs.
 */
#include "run/DownloaderThread.h"
#include "TestPublish.h"
#include "Text.h"
#include "WorkerFixture.h"
#include "check/CheckFiles.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
struct Case {
    const char* path;
    const char* local;       // nullptr: no file; "<dir>": a folder
    const char* published;   // the content the manifest's digest is of
    // A once entry is fetched only if nothing is there; a differing file stays, even when
    // critical. A critical entry is compared by digest even in a quick check, and goes to the
    // front of the list if it must be fetched.
    bool once, critical;
    // Matters in a quick check, where an ordinary entry is fetched if its stamp is newer than the
    // stored one: with 10 stored, 10 is left alone and 11 is fetched. NaN counts as fetched too.
    double timestamp;        // the entry's
    bool fetched;
};

// The entry with an empty path closes a list that has something to fetch; it shows here as
// "<end>".
std::vector<std::string> Fetched(const FileList& files)
{
    std::vector<std::string> out;
    for (const File& f : files)
        out.push_back(f.path.empty() ? "<end>" : U8(f.path));
    return out;
}
} // namespace

class Check : public WorkerFixture {
protected:
    // Builds entries from the cases, writes the local files and checks them.
    FileList RunCheck(const std::vector<Case>& cases, bool quick, double stored, int64_t* total = nullptr)
    {
        FileList files;
        for (const Case& c : cases) {
            // The null test comes first because a std::string must not be built from a null
            // pointer.
            if (c.local && std::string(c.local) == "<dir>")
                std::filesystem::create_directories(folder + c.path);
            else if (c.local)
                WriteFile(c.path, c.local);
            // The digest is of the published text, not the local one, so the two strings of a case
            // decide whether the file matches. The size is 1000 throughout, whatever the real
            // length, which makes the expected total easy to count.
            File f(c.critical, c.once, Utf8ToUtf16(c.path), Utf8ToUtf16(Md5Hex(c.published)), 1000,
                   DoubleToBits(c.timestamp));
            files.push_back(f);
        }
        auto worker = MakeWorker("http://127.0.0.1:1/");
        CheckFiles(files, quick, DoubleToBits(stored), worker->report, [] { return false; });
        if (total)
            *total = worker->report.progress.total;
        return files;
    }
};

TEST_F(Check, Rules)
{
    platform->processors = 4;
    const double stored = 10;
    const std::vector<Case> quickCases = {
        {"q-missing", nullptr, "x", false, false, 1, true},
        {"q-missing-once", nullptr, "x", true, false, 1, true},
        {"q-once-differs", "old", "new", true, false, 99, false},
        {"q-once-critical-differs", "old", "new", true, true, 99, false},
        {"q-critical-same", "same", "same", false, true, 99, false},
        {"q-critical-differs", "old", "new", false, true, 1, true},
        {"q-older-differs", "old", "new", false, false, 10, false}, // trusted by time stamp
        {"q-newer-same", "same", "same", false, false, 11, true},   // newer: fetched though identical
        {"q-nan", "same", "same", false, false, std::nan(""), true},
        {"q-folder", "<dir>", "x", false, false, 1, true},
    };
    const std::vector<Case> fullCases = {
        {"f-same", "same", "same", false, false, 99, false},
        {"f-differs", "old", "new", false, false, 1, true},
        {"f-once-differs", "old", "new", true, false, 1, false},
        {"f-critical-differs", "old", "new", false, true, 1, true},
        {"f-longer-same", "content", "content", false, false, 1, false}, // sizes are never compared
    };
    for (bool quick : {true, false}) {
        const auto& cases = quick ? quickCases : fullCases;
        int64_t total = 0;
        FileList files = RunCheck(cases, quick, stored, &total);
        std::vector<std::string> expected;
        // Critical entries come first, then the others, each group in its original order. This has
        // to hold with four processors too, whichever file is finished first.
        for (const Case& c : cases)
            if (c.fetched && c.critical)
                expected.push_back(c.path);
        for (const Case& c : cases)
            if (c.fetched && !c.critical)
                expected.push_back(c.path);
        expected.push_back("<end>");
        EXPECT_EQ(Fetched(files), expected) << (quick ? "quick" : "full");
        // One less for the end entry: six fetched in the quick run make 6000, two in the full run
        // 2000.
        EXPECT_EQ(total, 1000 * static_cast<int64_t>(expected.size() - 1));
    }
    EXPECT_TRUE(ui.log.With("box:").empty());
}

TEST_F(Check, PresenceAsTheFileSystemTellsIt)
{
    // Existence comes from folder listings; what a listing cannot tell is looked up.
    namespace fs = std::filesystem;
    WriteFile("sub/deep/present", "x");
    WriteFile("sub/present", "x");
    WriteFile("afile", "x");
    // The target is relative to the link's own folder, so it leads to the file written above.
    fs::create_symlink("sub/present", folder + "link-to-file");
    fs::create_symlink("nowhere", folder + "dangling");
    fs::create_directory_symlink("sub", folder + "link-to-folder");
    WriteFile("locked/present", "x");
    fs::permissions(folder + "locked", fs::perms::owner_exec); // searchable, not listable
    const std::vector<std::pair<const char*, bool>> cases = {
        {"sub\\deep\\present", false},
        {"sub/present", false},
        {"sub\\Present", true}, // names are matched in their exact case
        {"sub\\missing", true},
        {"no-folder\\x", true},
        {"afile\\x", true},
        {"link-to-file", false},
        {"dangling", true},
        {"link-to-folder", true},
        {"link-to-folder\\present", false},
        {"locked\\present", false},
        {"locked\\missing", true},
        {"sub\\", true},
    };
    platform->processors = 2;
    FileList files;
    std::vector<std::string> expected;
    for (const auto& [path, fetched] : cases) {
        // Stamp 1 is older than the stored 10, so in this quick check an entry is fetched only
        // when its file counts as absent.
        files.emplace_back(false, false, Utf8ToUtf16(path), Utf8ToUtf16(Md5Hex("x")), 10, DoubleToBits(1));
        if (fetched)
            expected.push_back(path);
    }
    expected.push_back("<end>");
    auto worker = MakeWorker("http://127.0.0.1:1/");
    CheckFiles(files, true, DoubleToBits(10), worker->report, [] { return false; });
    // Gives the rights back before the comparison, so the folder can be listed and removed
    // afterwards.
    fs::permissions(folder + "locked", fs::perms::owner_all);
    EXPECT_EQ(Fetched(files), expected);
}

TEST_F(Check, StatusAndBarReports)
{
    FileList files = RunCheck({{"a", "a", "a", false, false, 1, false}}, false, 0);
    auto statusEvents = ui.log.With("status");
    EXPECT_EQ(statusEvents, (std::vector<std::string>{".tag=1", ".part=", "=Checking files, please wait...", "="}));
    EXPECT_EQ(ui.log.With("totalBar.max="), (std::vector<std::string>{"1"}));
    // With nothing to fetch the list is really empty, without an end entry.
    EXPECT_TRUE(files.empty());
}

TEST_F(Check, EmptyListStaysEmpty)
{
    platform->processors = 3;
    // Starts at -1 so that the 0 expected below must have come from the report.
    int64_t total = -1;
    FileList files = RunCheck({}, true, 1, &total);
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(total, 0);
}

TEST_F(Check, SizeZeroEntryNeitherStopsThePoolNorIsFetched)
{
    platform->processors = 1; // one thread: an early stop would leave everything behind it
    FileList files;
    // It has no local file, so a missing file of any other size would be fetched here.
    File zero(false, false, u"0-zero", Utf8ToUtf16(Md5Hex("z")), 0, 0);
    files.push_back(zero);
    for (const char* p : {"a", "b", "c"}) {
        // These match their digests and drop out only if they are really checked; had the work
        // ended at the first entry, they would still be listed.
        WriteFile(p, p);
        files.emplace_back(false, false, Utf8ToUtf16(p), Utf8ToUtf16(Md5Hex(p)), 10, 0);
    }
    auto worker = MakeWorker("http://127.0.0.1:1/");
    CheckFiles(files, false, 0, worker->report, [] { return false; });
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(worker->report.progress.total, 0);
}

TEST_F(Check, UnreadableFileShowsPathAndErrnoAndIsFetched)
{
    // A socket is a file that no one can open for reading, whatever the user's rights.
    const std::string path = folder + "held.dat";
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must fit the address's fixed array with room for a closing zero, which the zeroed
    // struct supplies. bind then creates the socket file at that path.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::copy(path.begin(), path.end(), addr.sun_path);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    FileList files;
    files.emplace_back(false, false, u"held.dat", Utf8ToUtf16(Md5Hex("x")), 10, 0);
    auto worker = MakeWorker("http://127.0.0.1:1/");
    CheckFiles(files, false, 0, worker->report, [] { return false; });
    close(s);
    EXPECT_EQ(Fetched(files), (std::vector<std::string>{"held.dat", "<end>"}));
    EXPECT_EQ(ui.log.With("box:"), (std::vector<std::string>{"6|held.dat|none"})); // ENXIO
}

TEST_F(Check, StopRequestLeavesTheListUnchanged)
{
    FileList files;
    files.emplace_back(false, false, u"a", Utf8ToUtf16(Md5Hex("a")), 10, 0);
    auto worker = MakeWorker("http://127.0.0.1:1/");
    // Asked to stop before the check begins, so the callback is true from its first call.
    worker->Terminate();
    CheckFiles(files, false, 0, worker->report, [&] { return worker->Terminated(); });
    // The file is missing, so a finished check would have given "a" and "<end>"; the lack of an
    // end entry shows that the list was not rebuilt.
    EXPECT_EQ(Fetched(files), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(ui.log.Events().empty());
}
