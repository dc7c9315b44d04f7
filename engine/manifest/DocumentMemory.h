#pragma once
// Memory for the document tree of a large manifest. pugixml builds the tree in
// blocks of 32 KiB from the heap, about twice the manifest's size in all, and
// the first write to every small page of them costs a fault: for a manifest of
// 100,000 entries that was a third of reading it. Here the blocks are cut from
// large regions that the system may back with large pages (one fault for
// hundreds of small ones), and the regions go back at once when the document is
// gone. While a DocumentMemory is held, pugixml takes its memory from it on the
// holding thread; everywhere else, and for small documents, from the heap.
#include <cstddef>
#include <utility>
#include <vector>

class DocumentMemory {
public:
    // `expectedBytes`: about what the tree will take; below a few megabytes the
    // heap serves as before.
    explicit DocumentMemory(size_t expectedBytes);
    // Every document made while this was held must be gone before it.
    ~DocumentMemory();
    DocumentMemory(const DocumentMemory&) = delete;
    DocumentMemory& operator=(const DocumentMemory&) = delete;

    // What the tree takes for a manifest of `bytes` bytes, by experience.
    static size_t ExpectedFor(size_t bytes) { return bytes * 3; }

    // For pugixml's allocation hooks.
    void* Allocate(size_t size);
    bool Owns(const void* p) const;

private:
    void AddRegion(size_t atLeast);

    size_t regionBytes_ = 0;
    std::vector<std::pair<char*, size_t>> regions_;
    char* next_ = nullptr;
    size_t left_ = 0;
    DocumentMemory* outer_ = nullptr; // held before this one on the same thread
    bool active_ = false;
};
