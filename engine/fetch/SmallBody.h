#pragma once
// A short answer fetched whole on the run's handle: a signature file, the
// channel list. Asked so that a cache on the way revalidates it, and cut off
// once it grows past what such a file can hold.
#include <cstddef>
#include <cstdint>
#include <string>

typedef void CURL;

struct SmallBody {
    int result = 0;  // the transfer's CURLcode; CURLE_WRITE_ERROR when it grew past the limit
    long status = 0; // the HTTP status
    std::string bytes;
    bool Ok() const;  // transferred, and no error status
};

SmallBody FetchSmallBody(CURL* handle, const std::string& address, size_t limit, uint64_t maxSpeed);
