// The document tree of a large manifest in memory of its own: the same entries
// as from the heap, nothing of another thread's documents in it, and documents
// larger than a region still whole.
#include "manifest/DocumentMemory.h"
#include "manifest/Manifest.h"
#include "manifest/ManifestWriter.h"
#include "Text.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdio>
#include <thread>

namespace {

// A manifest of `count` entries, each with a SHA-256 as signed manifests have.
std::string LargeManifest(int count, FileList* written = nullptr)
{
    FileList list;
    for (int i = 0; i < count; ++i) {
        char path[48], hash[33];
        std::snprintf(path, sizeof path, "data\\d%03d\\f%06d.bin", i % 100, i);
        std::snprintf(hash, sizeof hash, "%08x%08x%08x%08x", i * 2654435761u, i ^ 0x5bd1e995, i * 40503u, ~i);
        File f(i % 7 == 0, false, Utf8ToUtf16(path), Utf8ToUtf16(hash), 100 + i, DoubleToBits(1.0 + i));
        f.hasSha256 = true;
        f.sha256[0] = static_cast<uint8_t>(i);
        f.sha256[31] = static_cast<uint8_t>(i >> 8);
        list.push_back(f);
    }
    ManifestSeal seal;
    seal.serial = "7";
    seal.expires = "2099-01-01T00:00:00Z";
    std::string text = WriteManifest(list, File(), seal);
    if (written)
        *written = std::move(list);
    return text;
}

bool InHeldMemory(const DocumentMemory& memory, const pugi::xml_document& doc)
{
    return memory.Owns(doc.document_element().internal_object()) &&
           memory.Owns(doc.document_element().last_child().first_attribute().internal_object());
}

} // namespace

TEST(DocumentMemory, LargeManifestReadsAsFromTheHeap)
{
    FileList written;
    const std::string text = LargeManifest(40000, &written);
    ASSERT_GE(DocumentMemory::ExpectedFor(text.size()), size_t(4) << 20) << "too small to use held memory";
    FileSet entries;
    File self;
    ManifestSeal seal;
    ASSERT_TRUE(ReadManifest(text, entries, self, &seal).ok);
    ASSERT_EQ(entries.size(), written.size());
    EXPECT_EQ(seal.serial, "7");
    EXPECT_FALSE(seal.withoutSha256);
    // Written again, the entries read give the text of those written.
    EXPECT_EQ(WriteManifest(entries, self, seal), WriteManifest(FileSet(written.begin(), written.end()), self, seal));
}

TEST(DocumentMemory, HoldsOnlyLargeDocumentsOfItsOwnThread)
{
    const std::string text = LargeManifest(40000);
    const size_t expected = DocumentMemory::ExpectedFor(text.size());

    DocumentMemory memory(expected);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(text.data(), text.size()));
    EXPECT_TRUE(InHeldMemory(memory, doc));

    // Another thread's document, made while this one is held, comes from the heap
    // and goes back to it.
    std::thread([&] {
        pugi::xml_document other;
        ASSERT_TRUE(other.load_buffer(text.data(), text.size()));
        EXPECT_FALSE(memory.Owns(other.document_element().internal_object()));
    }).join();

    // A small document needs no memory of its own, even nested in a large one's.
    {
        DocumentMemory small(1000);
        pugi::xml_document tiny;
        ASSERT_TRUE(tiny.load_string("<files><normal path=\"a\"/></files>"));
        EXPECT_FALSE(small.Owns(tiny.document_element().internal_object()));
        EXPECT_TRUE(memory.Owns(tiny.document_element().internal_object()));
    }

    // A document far larger than expected spreads over further regions, one of
    // them taking the copy of the whole text at once.
    DocumentMemory tight(size_t(4) << 20);
    pugi::xml_document big;
    const std::string bigger = LargeManifest(120000);
    ASSERT_TRUE(big.load_buffer(bigger.data(), bigger.size()));
    EXPECT_TRUE(InHeldMemory(tight, big));
    EXPECT_EQ(std::distance(big.document_element().begin(), big.document_element().end()), 120000);
}
