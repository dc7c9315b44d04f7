// The resource table of a Windows executable signed after branding sits in front
// of the certificate table the PE header's security directory points at.
#include "PeSignature.h"
#include "ResourceTable.h"
#include "ResourceTestUtil.h"

#include <gtest/gtest.h>

using namespace restest;

namespace {
void PutU32At(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// DOS header, "PE\0\0", file header and an optional header with 16 data
// directories, all empty: enough of an image for the signature's bookkeeping.
std::string PeImage(uint16_t magic)
{
    const size_t pe = 0x80, optional = pe + 24, directories = optional + (magic == 0x20B ? 112 : 96);
    std::string s(directories + 16 * 8 + 64, '\0');
    s[0] = 'M';
    s[1] = 'Z';
    PutU32At(s, 0x3C, pe);
    s.replace(pe, 4, std::string("PE\0\0", 4));
    s[optional] = static_cast<char>(magic & 0xFF);
    s[optional + 1] = static_cast<char>(magic >> 8);
    PutU32At(s, directories - 4, 16);
    return s;
}

size_t SecurityDirectory(const std::string& image)
{
    const size_t optional = 0x80 + 24;
    return optional + (image[optional] == 0x0B && image[optional + 1] == 0x02 ? 112 : 96) + 4 * 8;
}

// What signing does: pad to 8 bytes, append the certificate table, point the
// security directory at it.
std::string Signed(std::string file, uint32_t pointAt = 0, uint32_t size = 0)
{
    file.resize((file.size() + 7) / 8 * 8, '\0');
    const uint32_t offset = static_cast<uint32_t>(file.size());
    const std::string certificates(1512, 'C');
    file += certificates;
    PutU32At(file, SecurityDirectory(file), pointAt ? pointAt : offset);
    PutU32At(file, SecurityDirectory(file) + 4, size ? size : static_cast<uint32_t>(certificates.size()));
    return file;
}

const std::vector<ResourceEntry> kEntries = {{RT_RCDATA, ResName(64832u), "settings"}, {RT_STRING, ResName(1u), "s"}};
} // namespace

TEST(PeSignature, TableOfASignedExecutableIsFoundInFrontOfItsCertificates)
{
    for (uint16_t magic : {0x20B, 0x10B}) {
        for (size_t extra : {0, 1, 5, 7}) { // every alignment padding
            std::string image = PeImage(magic) + std::string(extra, 'x');
            const std::string branded = WithResources(image, kEntries);
            const std::string file = Signed(branded);
            BufferSource src(file);
            std::optional<CertificateTable> certificates = FindCertificateTable(src);
            ASSERT_TRUE(certificates) << magic << " " << extra;
            EXPECT_EQ(certificates->offset + certificates->size, file.size());
            ResourceTable table = ResourceTable::Read(src);
            ASSERT_TRUE(table.Present()) << magic << " " << extra;
            EXPECT_EQ(table.Base(), image.size());
            EXPECT_EQ(table.Load(src, RT_RCDATA, ResName(64832u)), "settings");
            // A signed file is never rewritten in memory either.
            EXPECT_EQ(WithResources(file, {{RT_RCDATA, ResName(64832u), "other"}}), file);
        }
    }
}

TEST(PeSignature, SecurityDirectoryThatDoesNotEndTheFileIsNoSignature)
{
    const std::string branded = WithResources(PeImage(0x20B), kEntries);
    const uint32_t end = static_cast<uint32_t>((branded.size() + 7) / 8 * 8);
    struct Case {
        const char* what;
        uint32_t offset, size;
    } cases[] = {{"beyond the file", end + 8, 1512}, {"short of the end", end, 1000}, {"too long", end, 4000}};
    for (const Case& c : cases) {
        const std::string file = Signed(branded, c.offset, c.size);
        BufferSource src(file);
        EXPECT_FALSE(FindCertificateTable(src)) << c.what;
        EXPECT_FALSE(ResourceTable::Read(src).Present()) << c.what; // the table does not end the file
    }
    const std::string elfFile = WithResources("\x7F" "ELF and more", kEntries);
    BufferSource elf(elfFile);
    EXPECT_FALSE(FindCertificateTable(elf));
}

TEST(PeSignature, WritingIntoASignedExecutableIsRefusedAndLeavesItAsItWas)
{
    TempDir dir;
    const std::string file = Signed(WithResources(PeImage(0x20B), kEntries));
    WriteAll(dir.Path("launcher.exe"), file);
    std::string error;
    EXPECT_FALSE(WriteResources(dir.Path("launcher.exe"), {{RT_RCDATA, ResName(64832u), "other"}}, &error));
    EXPECT_NE(error.find("signed"), std::string::npos) << error;
    EXPECT_EQ(ReadAll(dir.Path("launcher.exe")), file);
}
