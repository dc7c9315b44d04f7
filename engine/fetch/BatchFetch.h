#pragma once
// Batches: the small entries travel many to one POST to "download.php", which
// answers with their objects one after the other. The run's side of it is
// TDownloaderThread::FetchFiles (fetch/BatchFetch.cpp).
#include "manifest/File.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A batch is sent once the sizes of its entries pass this.
constexpr uint32_t BatchSize = 18'874'368;
// download.php refuses a name list longer than this or with more names, so a
// batch of many small entries is closed before it reaches either bound.
constexpr size_t BatchListBytes = 1'048'576;
constexpr size_t BatchNames = 65'536;

// The folders (disk form, parents first, without duplicates) that the paths of the list lie in.
std::vector<std::string> FoldersOf(const FileList& files);

// One-buffer bzip2 compression of the batch name list.
std::string Bz2Compress(const char* source, unsigned int sourceLen, int blockSize100k, int verbosity,
                        int workFactor);
