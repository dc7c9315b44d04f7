#pragma once
// Asking the system to back a large buffer with large pages before it is first
// written. Every first touch of a small page costs a fault, which is a large part
// of receiving a manifest of many megabytes; a large page takes one fault for
// hundreds of small ones. Only advice: where the system has no such pages, or
// declines, the buffer works as before.
#include <cstddef>

// `data` and `size` describe memory this process owns; only the whole large pages
// that lie within it are affected.
void PreferLargePages(void* data, size_t size);
