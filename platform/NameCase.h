#pragma once
// How file names compare without regard to letter case: as Windows compares
// them, since a folder there holds only one of two names that differ in case.
// Windows asks the system (CompareStringOrdinal); elsewhere Unicode's simple
// case folding stands in for it, one UTF-16 unit at a time as Windows does.
// Every case-blind comparison of names, the launcher's and publish's, goes
// through here.
#include <string_view>

// Less than, equal to or greater than 0, as `a` sorts before, with or after `b`.
int CompareNamesIgnoringCase(std::u16string_view a, std::u16string_view b);
