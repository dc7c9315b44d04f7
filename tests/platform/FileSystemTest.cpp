// Files and folders through the platform layer, with names that need more than
// ASCII and paths longer than the plain Windows limit.
#include "FileSystem.h"
#include "FolderLock.h"
#include "MappedFile.h"
#include "Platform.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

// Runs the platform layer's file, folder, mapping and lock calls against the real disk. Each test
// works in a folder of its own, made before it and removed with its contents afterwards. Two
// helpers read and write whole files through the same layer, so most tests start by writing a file
// and end by reading it back. MakeFolder, RemoveFile and RenameOver return an error that tests
// true on failure, so EXPECT_FALSE around them means success.
std::string Read(const std::string& path)
{
    OsFile f = OsFile::OpenRead(path);
    std::string out;
    char buf[4096];
    // A file that does not open yields an empty string, just as an empty file does; a result of 0
    // or below ends the loop.
    for (int64_t n; f.IsOpen() && (n = f.Read(buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

// The assertions return from this helper only: after a failure the calling test goes on, with the
// failure recorded.
void Write(const std::string& path, const std::string& content)
{
    SysError error;
    OsFile f = OsFile::Create(path, 0644, &error);
    ASSERT_TRUE(f.IsOpen()) << path << ": " << error.Message();
    ASSERT_EQ(f.Write(content.data(), content.size()), content.size());
    ASSERT_TRUE(f.Close());
}

class FileSystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock's count sets the folder names of separate runs apart.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::u8string temp = std::filesystem::temp_directory_path().generic_u8string();
        // A u8string does not convert to std::string, so its UTF-8 bytes are copied one by one.
        root.assign(temp.begin(), temp.end());
        // root ends in a slash from here on; the tests append names to it directly.
        if (root.back() != '/')
            root += '/';
        root += "platform-test-" + std::to_string(stamp) + "/";
        ASSERT_FALSE(MakeFolder(root)) << root;
    }
    void TearDown() override { RemoveTree(root); }
    // The folders of a long path are out of reach of std::filesystem's listing on
    // Windows: the tree is listed through the platform layer.
    static void RemoveTree(const std::string& folder)
    {
        std::vector<FolderEntry> entries;
        ListFolder(folder, entries);
        for (const FolderEntry& e : entries) {
            // Following ".." would climb out of the test folder and delete its neighbours.
            if (e.name == "." || e.name == "..")
                continue;
            if (e.kind == PathKind::Folder)
                RemoveTree(folder + e.name + "/");
            else
                RemoveFile(folder + e.name);
        }
        // As char8_t the bytes are taken as UTF-8; a plain char path would be read in the code
        // page on Windows.
        std::u8string path(folder.begin(), folder.end());
#ifdef _WIN32
        std::replace(path.begin(), path.end(), u8'/', u8'\\');
        path = u8"\\\\?\\" + path;
#endif
        // remove takes only an empty folder, which is why the children go before it.
        std::filesystem::remove(std::filesystem::path(path));
    }
    std::string root;
};

} // namespace

TEST_F(FileSystem, NamesBeyondAsciiAndLongPaths)
{
    const std::string name = "Spiel & Grüße 名前 %x% !.txt";
    std::string deep = root;
    // Each round adds 27 or 28 characters, so the whole path passes the 260 of Windows while every
    // single name stays short.
    while (deep.size() < 300)
        deep += "folder-with-a-long-name-" + std::to_string(deep.size()) + "/";
    ASSERT_FALSE(MakeFolderTree(deep));
    for (const std::string& path : {root + name, deep + name}) {
        Write(path, "content");
        EXPECT_EQ(Read(path), "content") << path;
        auto info = PathInfo(path);
        ASSERT_TRUE(info) << path;
        EXPECT_EQ(info->kind, PathKind::File);
        EXPECT_EQ(info->size, 7u);
        std::vector<FolderEntry> entries;
        ASSERT_EQ(ListFolder(FolderOf(path), entries), ListResult::Listed);
        // The listing must give the name back in the same UTF-8 bytes that created it.
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const FolderEntry& e) {
            return e.name == name && e.kind == PathKind::File;
        })) << path;
        EXPECT_FALSE(RemoveFile(path));
        EXPECT_FALSE(PathInfo(path));
    }
}

TEST_F(FileSystem, ListingTellsMissingFromUnreadable)
{
    Write(root + "file", "x");
    ASSERT_FALSE(MakeFolder(root + "sub"));
    std::vector<FolderEntry> entries;
    EXPECT_EQ(ListFolder(root + "missing", entries), ListResult::NotThere);
    // A path that names a file counts as not there, the same as a missing one.
    EXPECT_EQ(ListFolder(root + "file", entries), ListResult::NotThere);
    ASSERT_EQ(ListFolder(root, entries), ListResult::Listed);
    // A name not in the listing gives an empty optional, which equals no kind, so the comparisons
    // below fail instead of reading past the end.
    auto kindOf = [&](const std::string& n) {
        auto it = std::find_if(entries.begin(), entries.end(), [&](const FolderEntry& e) { return e.name == n; });
        return it == entries.end() ? std::optional<PathKind>() : it->kind;
    };
    EXPECT_EQ(kindOf("file"), PathKind::File);
    EXPECT_EQ(kindOf("sub"), PathKind::Folder);
    EXPECT_TRUE(IsFolder(root + "sub"));
    EXPECT_FALSE(IsFolder(root + "file"));
}

TEST_F(FileSystem, RenameOverReplacesInOneStep)
{
    Write(root + "target", "old");
    Write(root + "fresh", "new");
    EXPECT_FALSE(RenameOver(root + "fresh", root + "target"));
    EXPECT_EQ(Read(root + "target"), "new");
    // The source name is gone after the rename, which makes the second attempt fail; the target
    // must keep "new" through that failure.
    EXPECT_FALSE(PathInfo(root + "fresh"));
    // A failure carries the system's code.
    EXPECT_TRUE(RenameOver(root + "fresh", root + "target"));
    EXPECT_EQ(Read(root + "target"), "new");
}

TEST_F(FileSystem, UniqueFilesBesideEachOther)
{
    std::string a, b;
    OsFile fa = OsFile::CreateUnique(root + ".x.tmp-", a);
    // The first file is still open and present, so the same prefix has to lead to another name.
    OsFile fb = OsFile::CreateUnique(root + ".x.tmp-", b);
    ASSERT_TRUE(fa.IsOpen() && fb.IsOpen());
    EXPECT_NE(a, b);
    // rfind with position 0 matches only at the start, so this checks the prefix; six more
    // characters make the name unique.
    EXPECT_EQ(a.rfind(root + ".x.tmp-", 0), 0u);
    EXPECT_EQ(a.size(), (root + ".x.tmp-").size() + 6);
}

TEST_F(FileSystem, ReadAtAndErrors)
{
    Write(root + "f", "0123456789");
    OsFile f = OsFile::OpenRead(root + "f");
    char buf[4] = {};
    ASSERT_EQ(f.ReadAt(6, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    // Offset 10 is the end of the ten bytes: reading there gives 0, not an error.
    EXPECT_EQ(f.ReadAt(10, buf, 4), 0);
    SysError error;
    EXPECT_FALSE(OsFile::OpenRead(root + "none", &error).IsOpen());
    EXPECT_TRUE(error);
    EXPECT_FALSE(error.Message().empty());
}

TEST_F(FileSystem, MappedFileShowsTheBytesAndTellsWhyNot)
{
    const std::string name = "Grüße.bin";
    std::string content(100000, '\0');
    // The factor 7 is odd, so the bytes run through all 256 values, zero included.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    Write(root + name, content);
    Write(root + "empty", "");
    std::string error;
    MappedFile mapped;
    ASSERT_TRUE(mapped.Open(root + name, error)) << error;
    ASSERT_EQ(mapped.Size(), content.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped.Data()), mapped.Size()), content);
    // The view outlives a move, and replacing it releases the first one.
    MappedFile moved = std::move(mapped);
    // The last byte: 99999 * 7 = 699993, which leaves 89 modulo 256.
    EXPECT_EQ(moved.Data()[99999], static_cast<unsigned char>(content[99999]));
    ASSERT_TRUE(moved.Open(root + "empty", error)) << error;
    // Neither system maps a length of zero, yet an empty file must open successfully and report
    // size 0.
    EXPECT_EQ(moved.Size(), 0u);
    EXPECT_FALSE(moved.Open(root + "missing", error));
    EXPECT_FALSE(error.empty());
    // Cleared so that the message from the missing file cannot satisfy the next check.
    error.clear();
    EXPECT_FALSE(moved.Open(root, error)); // a folder
    EXPECT_FALSE(error.empty());
}

// Written in place through a mapping while the file is open as the launcher holds
// a temporary: the file has exactly the mapped length and, once flushed, the bytes.
TEST_F(FileSystem, MappedFileWritesInPlace)
{
    const std::string path = root + "Grüße.partial";
    // Longer than the 70000 bytes mapped later, so a leftover tail of x would show in the final
    // comparison.
    Write(path, std::string(100000, 'x'));
    SysError openError;
    OsFile held = OsFile::Create(path, 0600, &openError);
    ASSERT_TRUE(held.IsOpen()) << openError.Message();
    std::string content(70000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 13);
    std::string error;
    MappedFile room;
    ASSERT_TRUE(room.OpenForWriting(path, content.size(), error)) << error;
    ASSERT_EQ(room.Size(), content.size());
    std::copy(content.begin(), content.end(), room.WritableData());
    // Flush works on the view and so comes before Close; the handle held open then syncs the same
    // file.
    EXPECT_TRUE(room.Flush());
    room.Close();
    EXPECT_TRUE(held.SyncData());
    EXPECT_TRUE(held.Close());
    EXPECT_EQ(Read(path), content);

    // Opening for writing does not create a file that is missing.
    EXPECT_FALSE(room.OpenForWriting(root + "missing", 10, error));
    EXPECT_FALSE(error.empty());
    error.clear();
    // A length of 0 is refused here, whereas an empty file can be opened for reading.
    EXPECT_FALSE(room.OpenForWriting(path, 0, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(FileSystem, FolderLockKeepsASecondTakerOutUntilReleased)
{
    {
        // The inner block ends the life of both locks, and with it the hold on the folder.
        FolderLock first = FolderLock::TryTake(root);
        ASSERT_EQ(first.State(), FolderLock::Outcome::Taken) << first.Error();
        // The lock holds even against a second taker in the same process.
        FolderLock second = FolderLock::TryTake(root);
        EXPECT_EQ(second.State(), FolderLock::Outcome::HeldElsewhere) << second.Error();
    }
    FolderLock again = FolderLock::TryTake(root);
    EXPECT_EQ(again.State(), FolderLock::Outcome::Taken) << again.Error();
    // A folder that does not exist is reported as Failed, so it cannot be mistaken for one locked
    // elsewhere.
    EXPECT_EQ(FolderLock::TryTake(root + "missing/").State(), FolderLock::Outcome::Failed);
}
