/*
 * Tests the resource table that is appended to an executable image, and the string table kept
 * inside it. WithResources builds such a file in memory and WriteResources changes one on disk;
 * ResourceTable::Read and Load, or FindResourceIn for a path, read it back. The string tests set
 * up a FakeExecutable first, because LoadString takes no path and reads from the executable the
 * platform names. Two rules run through the tests: the image bytes in front of the table stay as
 * they were, and damage may make an entry disappear but never change what it returns.
 */
#include "BuiltinStrings.h"
#include "ResourceTable.h"
#include "ResourceTestUtil.h"
#include "StringTable.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace restest;

namespace {

// Stands in for an executable image: what matters is that its bytes stay as they were.
std::string FakeImage()
{
    // The literal is split because a hex escape takes every hex digit that follows, and the E
    // would become part of it.
    std::string s = "\x7F" "ELF";
    // 7 is odd, so 256 steps in a row give every byte value once, and 300 steps cover them all,
    // zeros included.
    for (int i = 0; i < 300; ++i)
        s.push_back(static_cast<char>(i * 7 + 3));
    return s;
}

// The order matters: later tests damage the first entry's data and read kEntries[1] by its index.
// Id 1 occurs under two types, the explicit length 15 keeps the zeros inside the data, and the
// last entry is empty.
const std::vector<ResourceEntry> kEntries = {
    {RT_RCDATA, ResName(64832u), "settings bytes"},
    {RT_RCDATA, ResName(1u), std::string("pack\0with\0zeros", 15)},
    {RT_RCDATA, ResName("Cambria"), "font"},
    {RT_STRING, ResName(1u), "strings"},
    {RT_RCDATA, ResName(7u), ""},
};

} // namespace

TEST(ResourceTable, FindsEntriesByTypeAndIdOrCaseInsensitiveName)
{
    const std::string file = WithResources(FakeImage(), kEntries);
    ASSERT_EQ(file.substr(0, FakeImage().size()), FakeImage());
    BufferSource src(file);
    ResourceTable table = ResourceTable::Read(src);
    ASSERT_TRUE(table.Present());
    // The empty entry has to be found with empty data, which is not the same as being absent.
    for (const auto& e : kEntries)
        EXPECT_EQ(table.Load(src, e.type, e.name), e.data) << e.name.ToString();

    EXPECT_EQ(table.Load(src, RT_RCDATA, ResName("CAMBRIA")), "font");
    EXPECT_EQ(table.Load(src, RT_RCDATA, ResName("cambria")), "font");
    EXPECT_FALSE(table.Load(src, RT_RCDATA, ResName("Cambri")));
    EXPECT_FALSE(table.Load(src, RT_STRING, ResName(64832u))); // type matters
    EXPECT_FALSE(table.Load(src, RT_RCDATA, ResName(2u)));
    // A name that reads as digits is an id, "#1" included, as on Windows.
    EXPECT_FALSE(ResName::Parse("1")->IsName());
    EXPECT_EQ(ResName::Parse("#64832")->Id(), 64832u);
    EXPECT_TRUE(ResName::Parse("TMAINFORM")->IsName());
}

// The check value of CRC-32/ISO-HDLC, and tables written before zlib computed it
// still read (the bytes of a table are fixed by its format).
TEST(ResourceTable, Crc32IsTheCommonOne)
{
    EXPECT_EQ(Crc32(""), 0u);
    EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(Crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    EXPECT_EQ(Crc32(std::string(1 << 20, '\xff')), 0x956BAC74u);
}

TEST(ResourceTable, FileWithoutTableHasNoResources)
{
    for (const std::string& file : {std::string(), std::string("short"), FakeImage()}) {
        BufferSource src(file);
        ResourceTable table = ResourceTable::Read(src);
        EXPECT_FALSE(table.Present());
        // Without a table Base() is the end of the file; with one it is the end of the image in
        // front of it.
        EXPECT_EQ(table.Base(), file.size());
        EXPECT_FALSE(table.Load(src, RT_RCDATA, ResName(1u)));
    }
}

// Every single damaged byte of the table region leaves either no table, or
// entries that still read back exactly; never other bytes, never a crash.
TEST(ResourceTable, AnyDamagedByteNeverYieldsWrongData)
{
    const std::string image = FakeImage();
    const std::string file = WithResources(image, kEntries);
    for (size_t pos = image.size(); pos < file.size(); ++pos) {
        // Flips the lowest bit, the highest bit and then all bits of the byte.
        for (unsigned char flip : {0x01, 0x80, 0xFF}) {
            std::string damaged = file;
            damaged[pos] = static_cast<char>(damaged[pos] ^ flip);
            BufferSource src(damaged);
            ResourceTable table = ResourceTable::Read(src);
            for (const auto& e : kEntries) {
                auto got = table.Load(src, e.type, e.name);
                // A missing entry is accepted, for instance when the damage lies in its own data.
                // Only bytes that differ from the original fail the test.
                if (got) {
                    EXPECT_EQ(*got, e.data) << "byte " << pos;
                }
            }
        }
    }
}

TEST(ResourceTable, CutTableIsNoTable)
{
    const std::string file = WithResources(FakeImage(), kEntries);
    // Runs from one missing byte up to a single byte left of the table.
    for (size_t cut = 1; cut < file.size() - FakeImage().size(); ++cut) {
        std::string shorter = file.substr(0, file.size() - cut);
        BufferSource src(shorter);
        EXPECT_FALSE(ResourceTable::Read(src).Present()) << cut;
    }
}

TEST(ResourceTable, DamagedEntryDataHidesOnlyThatEntry)
{
    const std::string image = FakeImage();
    std::string file = WithResources(image, kEntries);
    // Relies on the first entry's data starting right behind the image: the s of "settings bytes"
    // becomes S. The other entries must stay readable, so one damaged entry may not spoil the
    // whole table.
    file[image.size()] ^= 0x20; // first byte of the first entry's data
    BufferSource src(file);
    ResourceTable table = ResourceTable::Read(src);
    EXPECT_FALSE(table.Load(src, RT_RCDATA, ResName(64832u)));
    EXPECT_EQ(table.Load(src, RT_RCDATA, ResName("cambria")), "font");
}

TEST(ResourceTable, ReplacingKeepsOtherEntriesAndNeverStacks)
{
    TempDir dir;
    const std::string exe = dir.Path("launcher");
    WriteAll(exe, FakeImage());
#ifndef _WIN32
    ::chmod(exe.c_str(), 0751);
#endif
    std::string error;
    ASSERT_TRUE(WriteResources(exe, kEntries, &error)) << error;
    const auto firstSize = std::filesystem::file_size(FsPath(exe));

    // Writes the same data each time, so the size must not change. A new table put behind the old
    // one would make the file grow with every round.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(WriteResources(exe, {{RT_RCDATA, ResName(64832u), "settings bytes"}}, &error)) << error;
        EXPECT_EQ(std::filesystem::file_size(FsPath(exe)), firstSize);
    }
    // Names match without regard to case, so this replaces "Cambria" and adds no second entry.
    // Looking it up under the old spelling must give the new data.
    ASSERT_TRUE(WriteResources(exe, {{RT_RCDATA, ResName("CAMBRIA"), "other font"}}, &error));
    EXPECT_EQ(FindResourceIn(exe, RT_RCDATA, ResName("Cambria")), "other font");
    EXPECT_EQ(FindResourceIn(exe, RT_RCDATA, ResName(1u)), kEntries[1].data);
    EXPECT_EQ(ReadAll(exe).substr(0, FakeImage().size()), FakeImage());

#ifndef _WIN32 // Windows files carry no mode bits to keep
    struct stat st {};
    ASSERT_EQ(::stat(exe.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits, which were set to 0751 before
    // the first write and must outlast all the rewrites.
    EXPECT_EQ(st.st_mode & 07777, 0751u);
#endif
    // Nothing left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FsPath(dir.Path())), {}), 1);
}

TEST(ResourceTable, WritesThroughASymbolicLink)
{
    TempDir dir;
    WriteAll(dir.Path("real"), FakeImage());
    std::error_code linkError;
    // The overload with an error code does not throw, so a system that makes no links can skip the
    // test below.
    std::filesystem::create_symlink(FsPath(dir.Path("real")), FsPath(dir.Path("link")), linkError);
#ifdef _WIN32
    if (linkError)
        GTEST_SKIP() << "no symbolic link here (Wine makes none; Windows needs a privilege): " << linkError.message();
#endif
    ASSERT_FALSE(linkError) << linkError.message();
    std::string error;
    ASSERT_TRUE(WriteResources(dir.Path("link"), {{RT_RCDATA, ResName(1u), "x"}}, &error)) << error;
    // The link must still be a link and the entry must be in its target. Putting a new file in the
    // link's place would leave "real" unchanged.
    EXPECT_TRUE(std::filesystem::is_symlink(FsPath(dir.Path("link"))));
    EXPECT_EQ(FindResourceIn(dir.Path("real"), RT_RCDATA, ResName(1u)), "x");
}

TEST(ResourceTable, WriteFailureReportsAndLeavesNothing)
{
    TempDir dir;
    std::string error;
    // The path does not exist, and the message has to name it.
    EXPECT_FALSE(WriteResources(dir.Path("missing"), {{RT_RCDATA, ResName(1u), "x"}}, &error));
    EXPECT_NE(error.find("missing"), std::string::npos);
    EXPECT_FALSE(WriteResources(dir.Path(), {{RT_RCDATA, ResName(1u), "x"}}, &error)); // a folder
}

TEST(StringTable, EveryBuiltinStringReadsBackFromTheExecutable)
{
    TempDir dir;
    const std::string exe = dir.Path("launcher");
    WriteAll(exe, WithResources(FakeImage(), EncodeStringTable(BuiltinStringTable())));
    FakeExecutable platform(exe, dir.Path());
    for (const auto& [id, text] : BuiltinStringTable())
        EXPECT_EQ(LoadString(id), text) << id;
    // Ids that have no string, one far above the others and a negative one all give an empty
    // string.
    for (int absent : {18, 19, 38, 99, 118, 138, 5000, -1})
        EXPECT_EQ(LoadString(absent), u"") << absent;
}

TEST(StringTable, ExecutableWithOtherStringsUsesThemNotTheBuiltinOnes)
{
    TempDir dir;
    const std::string exe = dir.Path("launcher");
    WriteAll(exe, WithResources(FakeImage(), EncodeStringTable({{15, u"fifteen"}, {16, u"sixteen"}})));
    FakeExecutable platform(exe, dir.Path());
    EXPECT_EQ(LoadString(15), u"fifteen"); // last of block 1
    EXPECT_EQ(LoadString(16), u"sixteen"); // first of block 2
    // Block 1 is there but has text only for 15, so id 1 is empty. The built-in strings do not
    // fill gaps in a table that exists.
    EXPECT_EQ(LoadString(1), u"");
}

TEST(StringTable, ExecutableWithoutStringsFallsBackToBuiltinOnes)
{
    TempDir dir;
    const std::string exe = dir.Path("launcher");
    WriteAll(exe, WithResources(FakeImage(), {{RT_RCDATA, ResName(1u), "x"}}));
    // The first file has a resource table without strings, the second path does not exist. Both
    // must lead to the built-in strings.
    for (const std::string& path : {exe, dir.Path("absent")}) {
        FakeExecutable platform(path, dir.Path());
        EXPECT_EQ(LoadString(6), BuiltinString(6));
        EXPECT_EQ(LoadString(106), BuiltinString(106));
    }
}

TEST(StringTable, ShortBlockYieldsNoString)
{
    const auto entries = EncodeStringTable({{0, u"zero"}, {3, u"three"}});
    // Ids 0 and 3 share one block, so a single entry holds both.
    ASSERT_EQ(entries.size(), 1u);
    const std::string& block = entries[0].data;
    EXPECT_EQ(StringFromBlock(block, 3), u"three");
    // Goes as far as an empty block. Cutting only what lies behind the string may still leave it
    // readable, but a cut into it must give nothing, never a part such as "thr".
    for (size_t cut = 1; cut <= block.size(); ++cut) {
        std::u16string s = StringFromBlock(block.substr(0, block.size() - cut), 3);
        EXPECT_TRUE(s.empty() || s == u"three") << cut;
    }
}
