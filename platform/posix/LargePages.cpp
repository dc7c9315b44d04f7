#include "LargePages.h"

#include <cstdint>
#include <sys/mman.h>

void PreferLargePages(void* data, size_t size)
{
#ifdef MADV_HUGEPAGE
    // Transparent huge pages are 2 MiB on the systems that have them; the advice
    // applies to whole ones, so the range is narrowed to those inside the buffer.
    constexpr uintptr_t huge = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(huge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // advice: a refusal changes nothing
#else
    (void)data;
    (void)size;
#endif
}
