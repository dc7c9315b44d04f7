#include "manifest/DocumentMemory.h"

#include "LargePages.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <pugixml.hpp>

namespace {

constexpr size_t LargePage = size_t(2) << 20;
// Below this a document is small enough for the heap.
constexpr size_t SmallDocument = size_t(4) << 20;
// What any allocation of pugixml may be aligned for.
constexpr size_t Alignment = alignof(std::max_align_t);

thread_local DocumentMemory* t_current = nullptr;

void* AllocateForDocument(size_t size)
{
    return t_current ? t_current->Allocate(size) : std::malloc(size);
}

void DeallocateForDocument(void* p)
{
    // A region's blocks go back with the region.
    if (t_current && t_current->Owns(p))
        return;
    std::free(p);
}

// Set once before main, while no document exists and no other thread runs; the
// heap's functions are the library's own, so nothing made before changes hands.
const bool g_hooksSet = [] {
    pugi::set_memory_management_functions(&AllocateForDocument, &DeallocateForDocument);
    return true;
}();

size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

} // namespace

DocumentMemory::DocumentMemory(size_t expectedBytes)
{
    if (expectedBytes < SmallDocument)
        return;
    regionBytes_ = RoundUp(expectedBytes, LargePage);
    active_ = true;
    outer_ = t_current;
    t_current = this;
}

DocumentMemory::~DocumentMemory()
{
    if (!active_)
        return;
    t_current = outer_;
    for (const auto& [begin, size] : regions_)
        ::operator delete(begin, size, std::align_val_t(LargePage));
}

void DocumentMemory::AddRegion(size_t atLeast)
{
    const size_t size = std::max(regionBytes_, RoundUp(atLeast, LargePage));
    auto* begin = static_cast<char*>(::operator new(size, std::align_val_t(LargePage)));
    PreferLargePages(begin, size);
    regions_.emplace_back(begin, size);
    next_ = begin;
    left_ = size;
}

void* DocumentMemory::Allocate(size_t size)
{
    if (size > SIZE_MAX / 2)
        return nullptr; // pugixml reports it as out of memory
    size = RoundUp(size == 0 ? 1 : size, Alignment);
    if (size > left_) {
        try {
            AddRegion(size);
        } catch (const std::bad_alloc&) {
            // No room for a region (a manifest of gigabytes): the heap serves
            // this block, and the hooks give it back to the heap, since no region holds it.
            return std::malloc(size);
        }
    }
    void* p = next_;
    next_ += size;
    left_ -= size;
    return p;
}

bool DocumentMemory::Owns(const void* p) const
{
    const auto at = reinterpret_cast<uintptr_t>(p);
    for (const auto& [begin, size] : regions_)
        if (at - reinterpret_cast<uintptr_t>(begin) < size)
            return true;
    return false;
}
