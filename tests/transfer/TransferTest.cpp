// Update runs that bring a folder up to date from the loopback server.
#include "TestCertificates.h"
#include "fetch/BatchFetch.h"
#include "TransferFixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using Strings = std::vector<std::string>;

class Transfer : public TransferFixture {};

TEST_F(Transfer, FreshInstallThenNothingToDo)
{
    const std::string big = RandomBytes(300'000, 1);
    const std::string zeros(3'000'000, '\0'); // tiny object, many output buffers
    Publish(served.Path(),
            {
                {.path = "a b\\d\xC3\xA9j\xC3\xA0 vu.pak", .content = big, .timestamp = Stamp(20.0),
                 .declaredSize = LargeFileSize + 1},
                {.path = "data\\deep\\zeros.bin", .content = zeros, .timestamp = Stamp(30.0)},
                {.path = "readme.txt", .content = "hello", .timestamp = Stamp(10.0)},
            });

    EXPECT_EQ(RunUpdate(), std::nullopt);

    EXPECT_EQ(ReadFile("a b/d\xC3\xA9j\xC3\xA0 vu.pak"), big);
    EXPECT_EQ(ReadFile("data/deep/zeros.bin"), zeros);
    EXPECT_EQ(ReadFile("readme.txt"), "hello");
    EXPECT_TRUE(Partials().empty());
    EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
    EXPECT_EQ(StatusTexts(), (Strings{"Downloading updates list", "", "Checking files, please wait...", "",
                                      "Downloading a b\\d\xC3\xA9j\xC3\xA0 vu.pak", "Downloading data\\deep\\zeros.bin",
                                      "Downloading readme.txt", "Download complete, You may start the game"}));

    // The large entry alone, with "/" between folders and escaped UTF-8; the rest in one batch.
    auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].target, "/a%20b/d%C3%A9j%C3%A0%20vu.pak.bz2");
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[2].batchNames, (Strings{"data\\deep\\zeros.bin.bz2", "readme.txt.bz2"}));

    // data.dat holds the newest time stamp.
    EXPECT_EQ(storedTimestamp, Stamp(30.0));
    EXPECT_EQ(ReadFile("data.dat").size(), 8u);

    // Quick check and full check of an up-to-date folder request no object.
    for (bool full : {false, true}) {
        EXPECT_EQ(RunUpdate(full), std::nullopt);
        EXPECT_EQ(server->Requests().size(), 1u);
        EXPECT_EQ(StatusTexts().back(), "All files are up to date, You may start the game");
    }
}

TEST_F(Transfer, BatchesSplitWhenGatheredSizePassesBatchSize)
{
    // Declared sizes drive the grouping; the objects themselves stay small.
    std::vector<PublishedFile> files;
    files.push_back({.path = "a", .content = "alone", .declaredSize = LargeFileSize + 1});
    for (const char* name : {"b", "c", "d", "e"})
        files.push_back({.path = name, .content = std::string("content ") + name, .declaredSize = 8'388'608});
    files.push_back({.path = "f", .content = "exactly large", .declaredSize = LargeFileSize});
    Publish(served.Path(), files);

    EXPECT_EQ(RunUpdate(), std::nullopt);

    auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].path, "a.bz2");
    EXPECT_EQ(requests[2].batchNames, (Strings{"b.bz2", "c.bz2", "d.bz2"}));
    EXPECT_EQ(requests[3].batchNames, (Strings{"e.bz2", "f.bz2"}));
    for (const auto& f : files)
        EXPECT_EQ(ReadFile(f.path), f.content);
}

TEST_F(Transfer, BatchesSplitBeforeTheNameListPassesWhatTheServerTakes)
{
    // Long paths fill the list long before the sizes fill a batch: 450 names of
    // about 2,600 bytes are more than the 1 MiB that download.php reads.
    std::string folder;
    for (int level = 0; level < 12; ++level)
        folder += std::string(200, static_cast<char>('a' + level)) + "\\";
    std::vector<PublishedFile> files;
    for (int i = 0; i < 450; ++i) {
        std::string name = std::to_string(1000 + i);
        files.push_back({.path = folder + name + std::string(200, 'z'), .content = name});
    }
    Publish(served.Path(), files);

    EXPECT_EQ(RunUpdate(), std::nullopt);

    size_t batches = 0;
    size_t listed = 0;
    for (const auto& r : server->Requests()) {
        if (r.method != "POST")
            continue;
        ++batches;
        size_t bytes = r.batchNames.size() - 1; // the separators
        for (const auto& n : r.batchNames)
            bytes += n.size();
        EXPECT_LE(bytes, BatchListBytes);
        listed += r.batchNames.size();
    }
    EXPECT_EQ(batches, 2u);
    EXPECT_EQ(listed, files.size());
    for (auto f : files) {
        std::replace(f.path.begin(), f.path.end(), '\\', '/');
        EXPECT_EQ(ReadFile(f.path), f.content);
    }
}

TEST_F(Transfer, BatchAnswerCutAnywhere)
{
    const std::vector<PublishedFile> files = {
        {.path = "one", .content = RandomBytes(5000, 2)},
        {.path = "two", .content = std::string(200'000, 'x')},
        {.path = "three", .content = "3"},
    };
    Publish(served.Path(), files);
    // The objects back to back in list order ("one", "three", "two" by path).
    const uint64_t first = ReadFileBytes(served / "one.bz2").size();
    const uint64_t second = ReadFileBytes(served / "three.bz2").size();
    // Inside the first header, inside the first stream, at and just after the
    // boundary, inside the second and third headers.
    server->AddRule({.method = "POST",
                     .cuts = {1, 3, 100, first, first + 2, first + second, first + second + 5}});

    EXPECT_EQ(RunUpdate(), std::nullopt);

    for (const auto& f : files)
        EXPECT_EQ(ReadFile(f.path), f.content);
    EXPECT_EQ(Downloading(), (Strings{"one", "three", "two"}));
    EXPECT_EQ(server->Count("POST"), 1u);
}

TEST_F(Transfer, HttpsNeedsATrustedAuthority)
{
    TestCertificateAuthority ca;
    TestServer https(served.Path(), &ca);
    Publish(served.Path(), {{.path = "big", .content = "large one", .declaredSize = LargeFileSize + 1},
                            {.path = "small", .content = "small one"}});

    // Verification stays on: a certificate from an unknown authority fails the manifest transfer.
    ui.log.Clear();
    EXPECT_EQ(RunWorker(https.BaseAddress()), std::nullopt);
    EXPECT_EQ(Boxes(), (Strings{"Unable to download...||error"}));
    EXPECT_FALSE(Exists("big"));

    TrustAuthorityInTransfers trust(ca);
    ui.log.Clear();
    EXPECT_EQ(RunWorker(https.BaseAddress()), std::nullopt);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ReadFile("big"), "large one");
    EXPECT_EQ(ReadFile("small"), "small one");
    EXPECT_EQ(https.Count("GET", "big.bz2"), 1u);
    EXPECT_EQ(https.Count("POST", "download.php"), 1u);
}

} // namespace

namespace {

class TransferPermissions : public TransferFixture {};

unsigned ModeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST_F(TransferPermissions, NewProgramsBecomeExecutableAndReplacedFilesKeepTheirMode)
{
    const std::string elf = std::string("\x7f" "ELF", 4) + RandomBytes(64, 7);
    Publish(served.Path(), {
                               {.path = "bin\\game", .content = elf},
                               {.path = "start.sh", .content = "#!/bin/sh\necho hi\n"},
                               {.path = "notes.txt", .content = "#not a program"},
                               {.path = "kept.sh", .content = "#!/bin/sh\nexit 0\n"},
                           });
    WriteFile("kept.sh", "old");
    ASSERT_EQ(::chmod("kept.sh", 0600), 0);

    EXPECT_EQ(RunUpdate(), std::nullopt);

    EXPECT_EQ(ModeOf("bin/game") & 0111, 0111u);
    EXPECT_EQ(ModeOf("start.sh") & 0111, 0111u);
    EXPECT_EQ(ModeOf("notes.txt") & 0111, 0u);
    EXPECT_EQ(ModeOf("kept.sh"), 0600u);
    EXPECT_EQ(ReadFile("kept.sh"), "#!/bin/sh\nexit 0\n");
}

} // namespace
