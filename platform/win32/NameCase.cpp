#include "NameCase.h"

#include <windows.h>

#include <climits>

int CompareNamesIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    // Names are far shorter than INT_MAX units; a longer one compares by its head.
    const int na = a.size() > INT_MAX ? INT_MAX : static_cast<int>(a.size());
    const int nb = b.size() > INT_MAX ? INT_MAX : static_cast<int>(b.size());
    const int result = CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.data()), na,
                                            reinterpret_cast<const wchar_t*>(b.data()), nb, TRUE);
    if (result == CSTR_LESS_THAN)
        return -1;
    if (result == CSTR_GREATER_THAN)
        return 1;
    if (result == CSTR_EQUAL)
        return 0;
    // The call failed: two names it could not compare are not the same name.
    return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
}
