#include "LargePages.h"

// Large pages on Windows need a privilege that players' accounts lack, and cannot
// be asked for on memory already allocated: the buffer keeps ordinary pages.
void PreferLargePages(void*, size_t) {}
