// launcher-cli on networks that are not a plain line to the update server: one
// that answers with its sign-in page (the player's folder stays as it was; a
// complete one can be played, exit 3), and a computer whose clock is days ahead
// of the server's (the refusal names the clock, not an expired update).
#include "ChildProcess.h"
#include "TestPublish.h"
#include "TestServer.h"
#include "TestSigning.h"
#include "trust/UtcTime.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The Date header's form: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDateText(int64_t t)
{
    using namespace std::chrono;
    // The tables are indexed by number: c_encoding() gives 0 for Sunday, so the week has to start
    // there, and months count from 1, so the lookup below takes one off. Fixed English names keep
    // the header the same under any locale.
    static const char* const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The seconds since 1970 are split into a whole day and the time within it. For 784111777 the
    // day is number 9075, 6 November 1994, and the remaining 31777 seconds are 08:49:37. floor
    // rounds down, not towards zero, so the time of day stays positive before 1970 too.
    const sys_seconds moment{seconds{t}};
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{moment - day};
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                  weekdays[weekday{day}.c_encoding()], static_cast<unsigned>(date.day()),
                  months[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// Searched for word for word in the program's output. One test needs it present and another needs
// it absent, so after a change of wording the second would pass without checking anything.
constexpr char SignIn[] =
    "The network asks you to sign in before the game can update. Open a web browser, sign in, then try again.";

// A time stamp per file: a run that ends up to date records it (data.dat), which
// marks the folder complete.
const std::vector<PublishedFile> Game = {
    {.path = "game.bin", .content = "the game", .timestamp = 0x41d0000000000000},
    {.path = "data\\level.pak", .content = "level one", .timestamp = 0x41d0000000000000}};
// The same paths with new content and later time stamps, so that a run which did get this manifest
// would have both files to replace. The level file keeps its length of nine bytes: only its
// content and stamp tell the versions apart.
const std::vector<PublishedFile> NextGame = {
    {.path = "game.bin", .content = "the game, next version", .timestamp = 0x41e0000000000000},
    {.path = "data\\level.pak", .content = "level two", .timestamp = 0x41e0000000000000}};

// Flattens a folder into one string of "path=content" lines, so that a single comparison catches a
// changed, added or removed file, leftovers included. Directories are left out, so a new empty one
// goes unnoticed. The lines come in the iterator's order, unsorted: compare the result only with
// the same folder's earlier text or with "".
std::string FolderText(const fs::path& folder)
{
    std::string text;
    // The iterator throws on a folder that does not exist; here such a folder reads the same as an
    // empty one.
    if (!fs::exists(folder))
        return text;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            text += e.path().lexically_relative(folder).string() + "=" + ReadFileBytes(e.path().string()) + "\n";
    return text;
}

// Each portal answer is tried over a complete install and on a new folder. The install runs
// against the real manifest first, then a newer version is published and the portal rule put in
// front of it, so there is an update the player is missing.
TEST(NetworkCli, ASignInPageInPlaceOfTheManifestIsToldAndChangesNothing)
{
    struct Case {
        const char* what;
        FaultRule portal;
    } portals[] = {
        {"its page under the manifest's name",
         {.path = "files.xml", .status = 200, .body = "<!DOCTYPE html><html><body>Welcome aboard</body></html>"}},
        {"its page, sent as text/html without a doctype",
         {.path = "files.xml", .body = "<head><title>Sign in</title></head>", .contentType = "text/html; charset=utf-8"}},
        {"a redirect to its page",
         {.path = "files.xml", .status = 302, .headers = {"Location: http://10.0.0.1/login?next=files.xml"}}},
        {"511 Network Authentication Required", {.path = "files.xml", .status = 511}},
    };
    for (const Case& c : portals) {
        for (const bool installed : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (installed ? ", over a complete install" : ", on a new folder"));
            ScratchFolder served("portal-served");
            ScratchFolder game("portal-game");
            const std::string output = served / "run.out";
            // The server starts on an empty folder and both publishes go into it while it runs,
            // the second replacing what the first run installed from.
            TestServer server(served.Path());
            auto run = [&] {
                return WaitProcess(StartProcess(
                    {LAUNCHER_CLI, "--base-address", server.BaseAddress(), "--dir", game.Path()}, output));
            };
            Publish(served.Path(), Game);
            if (installed) {
                ASSERT_EQ(run(), std::optional<int>(0)) << ReadFileBytes(output);
            }
            Publish(served.Path(), NextGame);
            // Taken after the install and before the portal run, so it also holds whatever records
            // the first run left beside the game files. On a new folder it is empty, and has to
            // stay so.
            const std::string before = FolderText(game.Path());

            // Added only now: the rule answers for files.xml, and the install above needs the real
            // one.
            server.AddRule(c.portal);
            // The message is the same in both cases, but only the complete install leaves
            // something to play: 3 there, 2 on the new folder.
            EXPECT_EQ(run(), std::optional<int>(installed ? 3 : 2)) << ReadFileBytes(output);
            const std::string said = ReadFileBytes(output);
            EXPECT_NE(said.find(SignIn), std::string::npos) << said;
            EXPECT_EQ(FolderText(game.Path()), before);
        }
    }
}

// A redirect that keeps the manifest's name is a moved server, not a sign-in page.
TEST(NetworkCli, ARedirectToTheSameNameIsNoSignInPage)
{
    ScratchFolder served("moved-served");
    ScratchFolder game("moved-game");
    Publish(served.Path(), Game);
    TestServer server(served.Path());
    // Here files.xml is the last part of the target's path. In the portal's redirect above it
    // appears only in the query, after "login?next=", which must not count as the same name.
    server.AddRule({.path = "files.xml", .status = 301, .headers = {"Location: https://new.example/game/files.xml"}});
    const std::string output = served / "run.out";
    // The run still fails, with 2 because the folder is empty; what matters is which reason the
    // player is given.
    EXPECT_EQ(WaitProcess(StartProcess({LAUNCHER_CLI, "--base-address", server.BaseAddress(), "--dir", game.Path()},
                                       output)),
              std::optional<int>(2));
    EXPECT_EQ(ReadFileBytes(output).find(SignIn), std::string::npos) << ReadFileBytes(output);
}

TEST(NetworkCli, AClockDaysAheadOfTheServersIsNamedInsteadOfAnExpiredUpdate)
{
    constexpr int64_t day = 24 * 60 * 60;
    // Read once, so that the expiry and the Date headers of all cases are measured from the same
    // moment.
    const int64_t now = UtcNow();
    struct Case {
        const char* what;
        std::vector<std::string> headers; // the server's Date, if any
        const char* said;
    } cases[] = {
        // The manifest expired a day ago by this computer's clock; the server's says it has two days left.
        {"the server's clock three days behind", {"Date: " + HttpDateText(now - 3 * day)},
         "This computer's clock is off by 3 days"},
        {"the server's clock agrees", {"Date: " + HttpDateText(now)}, "The list of files expired on"},
        {"the server's clock a few hours behind", {"Date: " + HttpDateText(now - 5 * 60 * 60)},
         "The list of files expired on"},
        {"no Date header", {}, "The list of files expired on"},
        {"a Date header that is no date", {"Date: yesterday"}, "The list of files expired on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder served("clock-served");
        ScratchFolder game("clock-game");
        const KeyPair key = NewKeyPair();
        PublishSigned(served.Path(), Game, key, 7, now - day);
        TestServer server(served.Path());
        // The rule sets headers alone, with no status or body of its own, so the signed manifest
        // still arrives and its expiry is what stops the run.
        server.AddRule({.path = "files.xml", .headers = c.headers});
        const std::string output = served / "run.out";
        const std::optional<int> exit =
            WaitProcess(StartProcess({LAUNCHER_CLI, "--base-address", server.BaseAddress(), "--dir", game.Path(),
                                      "--public-key", PublicKeyText(key.publicKey)},
                                     output));
        EXPECT_EQ(exit, std::optional<int>(2)) << ReadFileBytes(output);
        EXPECT_NE(ReadFileBytes(output).find(c.said), std::string::npos) << ReadFileBytes(output);
        // The refusal has to come before anything is written, so not even a record of the run may
        // appear in the folder.
        EXPECT_EQ(FolderText(game.Path()), "");
    }
}

} // namespace
