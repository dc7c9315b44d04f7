/*
 * Orders names by their first unit that differs after case folding, a shorter name before its
 * extensions: "Ab" against "abc" gives -1.
 */
#include "NameCase.h"

#include "posix/SimpleCaseFolding.h"

int CompareNamesIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        const char16_t x = SimpleCaseFold(a[i]);
        const char16_t y = SimpleCaseFold(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}
