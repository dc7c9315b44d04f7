// What an installation follows and what it keeps: files the publisher removed
// go (only those the launcher installed, only after a run that brought the
// folder up to date), older versions come back by digest rather than by time
// stamp, channels side by side in one served folder, and staged rollouts that
// the same installations take first.
#include "TestSigning.h"
#include "TransferFixture.h"
#include "install/Channel.h"
#include "install/InstallRecord.h"
#include "install/RolloutNumber.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class Release : public TransferFixture {
protected:
    static PublishedFile F(const std::string& path, const std::string& content, double stamp)
    {
        return {.path = path, .content = content, .timestamp = Stamp(stamp)};
    }

    // The tree published as channel `name` beside the default one: its manifest
    // under channels/NAME/, its objects in the shared store.
    std::string PublishChannel(const std::string& name, const std::vector<PublishedFile>& files)
    {
        ScratchFolder scratch("launcher-channel");
        const std::string manifest = Publish(scratch.Path(), files, nullptr, "store/");
        fs::copy(scratch / "store", served / "store",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        WriteFileBytes(served.Path() + ChannelFolder(name) + "files.xml", manifest);
        return manifest;
    }

    // A rollout: the served files.xml keeps `previous` and offers `next` to `percent`.
    void PublishRollout(const std::vector<PublishedFile>& previous, const std::vector<PublishedFile>& next,
                        int percent)
    {
        const std::string rolled = Publish(served.Path(), next, nullptr, "store/");
        WriteFileBytes(served / "rollout.xml", rolled);
        std::string manifest = Publish(served.Path(), previous, nullptr, "store/");
        const size_t root = manifest.find("<files") + 6;
        manifest.insert(root, " rollout=\"" + std::to_string(percent) + "\" rollout-manifest=\"rollout.xml\"");
        WriteFileBytes(served / "files.xml", manifest);
    }

    void ExpectFiles(const std::vector<PublishedFile>& files)
    {
        for (const PublishedFile& f : files) {
            std::string path = f.path;
            std::replace(path.begin(), path.end(), '\\', '/');
            EXPECT_EQ(ReadFile(path), f.content) << path;
        }
    }

    // Requests for store objects since the last run began.
    size_t StoreGets() const
    {
        size_t n = 0;
        for (const RecordedRequest& r : server->Requests())
            n += r.path.rfind("store/", 0) == 0 ? 1 : 0;
        return n;
    }

    // Another installation: its own folder becomes the launcher's and the working folder.
    void MoveTo(const std::string& installation)
    {
        fs::create_directories(installation);
        folder = installation;
        ASSERT_EQ(chdir(folder.c_str()), 0);
        platform = std::make_unique<TestPlatform>(folder);
        SetPlatform(platform.get());
        storedTimestamp = 0;
    }

    ShortTransferLimits limits;
};

TEST_F(Release, WhatThePublisherRemovedGoesAndNothingElse)
{
    const std::vector<PublishedFile> v1 = {
        F("game.exe", "game 1", 1), F("maps\\old\\a.map", "map a", 1), F("maps\\old\\b.map", "map b", 1),
        F("maps\\c.map", "map c", 1), F("notes.txt", "notes", 1), F("tweak.cfg", "tweak", 1)};
    Publish(served.Path(), v1, nullptr, "store/");
    ASSERT_EQ(RunUpdate(), std::nullopt);
    ExpectFiles(v1);
    WriteFile("maps/save.dat", "the player's save");  // never installed
    WriteFile("tweak.cfg", "the player's own tweak"); // installed, then changed

    // The next version drops a whole folder, a file beside the player's save, and
    // the file the player changed; one of the store's objects is missing, so the
    // run fails: a failed run deletes nothing.
    std::vector<PublishedFile> v2 = {F("game.exe", "game 2", 2), F("notes.txt", "notes", 1),
                                     F("extra.txt", "new", 2)};
    v2[2].storeObject = false;
    Publish(served.Path(), v2, nullptr, "store/");
    EXPECT_NE(RunUpdate(), std::nullopt);
    for (const char* kept : {"maps/old/a.map", "maps/old/b.map", "maps/c.map", "tweak.cfg"})
        EXPECT_TRUE(Exists(kept)) << kept;

    v2[2].storeObject = true;
    Publish(served.Path(), v2, nullptr, "store/");
    ASSERT_EQ(RunUpdate(), std::nullopt) << testing::PrintToString(Boxes());
    ExpectFiles(v2);
    for (const char* gone : {"maps/old/a.map", "maps/old/b.map", "maps/c.map", "maps/old"})
        EXPECT_FALSE(Exists(gone)) << gone;
    EXPECT_EQ(ReadFile("maps/save.dat"), "the player's save"); // so "maps" stays
    EXPECT_EQ(ReadFile("tweak.cfg"), "the player's own tweak");

    // Without a record (a folder an older launcher kept) nothing is deleted.
    ASSERT_TRUE(fs::remove(InstallRecordPath(folder, u"")));
    Publish(served.Path(), {F("game.exe", "game 2", 2)}, nullptr, "store/");
    ASSERT_EQ(RunUpdate(), std::nullopt);
    EXPECT_EQ(ReadFile("notes.txt"), "notes");
    EXPECT_EQ(ReadFile("extra.txt"), "new");
}

TEST_F(Release, AnOlderVersionComesBackByDigestNotByTimeStamp)
{
    const std::vector<PublishedFile> good = {F("game.exe", "good build", 5), F("data.pak", "data", 5)};
    const std::vector<PublishedFile> bad = {F("game.exe", "bad build", 9), F("data.pak", "data", 5),
                                            F("bad.txt", "added by the bad build", 9)};
    Publish(served.Path(), good, nullptr, "store/");
    ASSERT_EQ(RunUpdate(), std::nullopt);
    Publish(served.Path(), bad, nullptr, "store/");
    ASSERT_EQ(RunUpdate(), std::nullopt);
    ExpectFiles(bad);

    // The good build again, with its own older time stamps: a quick check that
    // went by time stamps alone would keep the bad one.
    Publish(served.Path(), good, nullptr, "store/");
    ASSERT_EQ(RunUpdate(), std::nullopt) << testing::PrintToString(Boxes());
    ExpectFiles(good);
    EXPECT_FALSE(Exists("bad.txt"));
    EXPECT_EQ(StoreGets(), 1u); // only game.exe travelled
}

TEST_F(Release, ChannelsSideBySide)
{
    const std::vector<PublishedFile> stable = {F("game.exe", "stable", 1), F("data.pak", RandomBytes(5000, 1), 1)};
    const std::vector<PublishedFile> beta = {F("game.exe", "beta", 2), F("data.pak", RandomBytes(5000, 1), 1),
                                             F("beta\\feature.dat", "beta only", 2)};
    Publish(served.Path(), stable, nullptr, "store/");
    PublishChannel("beta", beta);
    ASSERT_EQ(RunUpdate(), std::nullopt);
    ExpectFiles(stable);
    WriteFile("screenshot.png", "the player's");

    // A choice made before the first install, when the game's folder is not there yet, is kept.
    WritePlayerChannel(PlayerChannelPath(folder, u"bin\\game.exe"), "beta");
    EXPECT_EQ(ReadPlayerChannel(PlayerChannelPath(folder, u"bin\\game.exe")), std::optional<std::string>("beta"));

    // The player picks beta: only what differs travels.
    WritePlayerChannel(PlayerChannelPath(folder, u""), "beta");
    ASSERT_EQ(RunUpdate(), std::nullopt) << testing::PrintToString(Boxes());
    ExpectFiles(beta);
    EXPECT_EQ(StoreGets(), 2u);
    EXPECT_EQ(server->Requests().front().path, "channels/beta/files.xml");

    // And back: beta's extra file goes, the player's file stays.
    WritePlayerChannel(PlayerChannelPath(folder, u""), "default");
    ASSERT_EQ(RunUpdate(), std::nullopt);
    ExpectFiles(stable);
    EXPECT_EQ(StoreGets(), 1u);
    EXPECT_FALSE(Exists("beta/feature.dat"));
    EXPECT_FALSE(Exists("beta"));
    EXPECT_EQ(ReadFile("screenshot.png"), "the player's");

    // The operator's channel holds until the player chooses.
    ASSERT_TRUE(fs::remove(PlayerChannelPath(folder, u"")));
    ASSERT_EQ(RunWorker(server->BaseAddress(), "", false, [](TDownloaderThread& w) { w.settings.channel = "beta"; }),
              std::nullopt);
    ExpectFiles(beta);
}

TEST_F(Release, SignedChannelsKeepTheirOwnSerials)
{
    const KeyPair key = NewKeyPair();
    const std::string publicKey = PublicKeyText(key.publicKey);
    auto runSigned = [&] {
        ui.log.Clear();
        server->ClearRequests();
        return RunWorker(server->BaseAddress(), "", false,
                         [&](TDownloaderThread& w) { w.settings.publicKeys = {publicKey}; });
    };
    const std::vector<PublishedFile> stable = {F("game.exe", "stable", 1)};
    const std::vector<PublishedFile> beta = {F("game.exe", "beta", 2)};
    // The default channel is far ahead in serials; beta's serial is lower.
    WriteSigned(served.Path(), PublishSigned(served.Path(), stable, key, 900, Tomorrow(), nullptr, "store/"), key);
    {
        ScratchFolder scratch("launcher-channel");
        const std::string manifest = PublishSigned(scratch.Path(), beta, key, 10, Tomorrow(), nullptr, "store/");
        fs::copy(scratch / "store", served / "store",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        WriteSigned(served.Path() + "channels/beta/", manifest, key);
    }
    ASSERT_EQ(runSigned(), std::nullopt);
    WritePlayerChannel(PlayerChannelPath(folder, u""), "beta");
    ASSERT_EQ(runSigned(), std::nullopt) << testing::PrintToString(Boxes());
    ExpectFiles(beta);
    WritePlayerChannel(PlayerChannelPath(folder, u""), "default");
    ASSERT_EQ(runSigned(), std::nullopt) << testing::PrintToString(Boxes());
    ExpectFiles(stable);

    // Within a channel an older serial is still a rollback.
    WriteSigned(served.Path(), PublishSigned(served.Path(), stable, key, 899, Tomorrow(), nullptr, "store/"), key);
    EXPECT_NE(runSigned(), std::nullopt);
    EXPECT_FALSE(Boxes().empty());
}

TEST_F(Release, RolloutReachesTheSameInstallationsFirst)
{
    const std::vector<PublishedFile> v1 = {F("game.exe", "v1", 1)};
    const std::vector<PublishedFile> v2 = {F("game.exe", "v2", 2)};
    const std::string home = folder;
    ScratchFolder installations("launcher-rollout");
    // Twenty installations, numbered across the range as drawing would spread them.
    auto install = [&](int i) { return installations.Path() + std::to_string(i) + "/"; };
    auto runAll = [&](const std::vector<PublishedFile>& expect, std::vector<bool>* onV2) {
        for (int i = 0; i < 20; ++i) {
            MoveTo(install(i));
            if (!fs::exists(RolloutNumberPath(folder, u"")))
                WriteFileBytes(RolloutNumberPath(folder, u""), std::to_string(i * 500) + "\n");
            ASSERT_EQ(RunUpdate(), std::nullopt) << i;
            if (onV2)
                onV2->push_back(ReadFile("game.exe") == "v2");
            else
                ExpectFiles(expect);
        }
    };
    Publish(served.Path(), v1, nullptr, "store/");
    runAll(v1, nullptr);

    struct Step {
        int percent;
        size_t onV2;
    } steps[] = {{0, 0}, {50, 10}, {70, 14}, {100, 20}};
    std::vector<bool> before(20, false);
    for (const Step& step : steps) {
        PublishRollout(v1, v2, step.percent);
        std::vector<bool> now;
        runAll({}, &now);
        EXPECT_EQ(static_cast<size_t>(std::count(now.begin(), now.end(), true)), step.onV2) << step.percent;
        // Widening only adds: whoever had the new version keeps it.
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(!before[i] || now[i]) << step.percent << " installation " << i;
        before = now;
    }
    // A number drawn by the launcher itself is kept.
    MoveTo(installations.Path() + "drawn/");
    const int drawn = RolloutNumber(RolloutNumberPath(folder, u""));
    EXPECT_EQ(RolloutNumber(RolloutNumberPath(folder, u"")), drawn);
    EXPECT_TRUE(drawn >= 0 && drawn < 10000);
    MoveTo(home);
}

} // namespace

// A run towards a version that is cut after some of its files are in place,
// then the version the folder had is served again, by whichever way: the next
// run must bring back every file the cut run changed and remove what it added,
// although the install record and the time stamps say those files are current.
TEST_F(Release, AVersionServedAgainAfterACutRunRepairsWhatTheCutRunChanged)
{
    const std::vector<PublishedFile> v1 = {F("a.pak", "a of v1", 1), F("data\\z.txt", "z of v1", 1)};
    // In path order: a.pak and b-new.pak are in place when data\z.txt, whose
    // object is missing, ends the run.
    std::vector<PublishedFile> v2 = {F("a.pak", "a of v2", 2), F("b-new.pak", "added by v2", 2),
                                     F("data\\z.txt", "z of v2", 2)};
    v2[2].storeObject = false;
    std::vector<PublishedFile> v1Restamped = v1;
    for (PublishedFile& f : v1Restamped)
        f.timestamp = Stamp(3);

    struct Case {
        const char* name;
        std::function<void()> cut;  // serves v2 to the installation
        std::function<void()> back; // serves v1 again
    } cases[] = {
        {"the same manifest again", [&] { Publish(served.Path(), v2, nullptr, "store/"); },
         [&] { Publish(served.Path(), v1, nullptr, "store/"); }},
        {"the version republished", [&] { Publish(served.Path(), v2, nullptr, "store/"); },
         [&] { Publish(served.Path(), v1Restamped, nullptr, "store/"); }},
        {"back from a channel",
         [&] {
             PublishChannel("beta", v2);
             WritePlayerChannel(PlayerChannelPath(folder, u""), "beta");
         },
         [&] { WritePlayerChannel(PlayerChannelPath(folder, u""), "default"); }},
        {"a narrowed rollout",
         [&] {
             WriteFileBytes(RolloutNumberPath(folder, u""), "10\n");
             PublishRollout(v1, v2, 100);
         },
         [&] { PublishRollout(v1, v2, 0); }},
    };
    const std::string home = folder;
    ScratchFolder installations("launcher-cut-run");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveTo(installations.Path() + std::to_string(n++) + "/");
        fs::remove_all(served.Path() + "channels");
        Publish(served.Path(), v1, nullptr, "store/");
        ASSERT_EQ(RunUpdate(), std::nullopt);

        c.cut();
        ASSERT_NE(RunUpdate(), std::nullopt);
        ASSERT_EQ(ReadFile("a.pak"), "a of v2");
        ASSERT_TRUE(Exists("b-new.pak"));
        // Cut again at the same place: the mark names what it named, once.
        const auto mark = fs::file_size(folder + "incomplete.dat");
        ASSERT_NE(RunUpdate(), std::nullopt);
        EXPECT_EQ(fs::file_size(folder + "incomplete.dat"), mark);
        // As a run killed while it wrote the missing file leaves it.
        WriteFile("data/z.txt\\partial", "half of z");

        c.back();
        ASSERT_EQ(RunUpdate(), std::nullopt) << testing::PrintToString(Boxes());
        ExpectFiles(v1);
        EXPECT_FALSE(Exists("b-new.pak"));
        EXPECT_TRUE(Partials().empty()) << testing::PrintToString(Partials());
        EXPECT_FALSE(Exists("incomplete.dat"));
    }
    MoveTo(home);
}

// A launcher that an older manifest listed as a plain file and a newer one names
// as its self entry is the launcher's own file, not one the publisher removed.
TEST_F(Release, TheLauncherBecomingTheSelfEntryStays)
{
    const PublishedFile launcher = F("launcher.exe", "the launcher", 1);
    auto run = [&] {
        ui.log.Clear();
        server->ClearRequests();
        return RunWorker(server->BaseAddress(), "", false, [](TDownloaderThread& w) { w.selfUpdateAllowed = false; });
    };
    Publish(served.Path(), {F("game.exe", "game 1", 1), launcher}, nullptr, "store/");
    ASSERT_EQ(run(), std::nullopt);
    Publish(served.Path(), {F("game.exe", "game 2", 2)}, &launcher, "store/");
    ASSERT_EQ(run(), std::nullopt) << testing::PrintToString(Boxes());
    EXPECT_EQ(ReadFile("game.exe"), "game 2");
    EXPECT_EQ(ReadFile("launcher.exe"), "the launcher");
}
