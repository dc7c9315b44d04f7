#pragma once
// A short answer fetched whole on the run's handle: a signature file, the
// channel list. Asked so that a cache on the way revalidates it, cut off once it
// grows past what such a file can hold, asked again after a transient fault
// (TransferPolicy.h).
#include <cstddef>
#include <cstdint>
#include <string>

typedef void CURL;

struct SmallBody {
    int result = 0;  // the transfer's CURLcode
    long status = 0; // the HTTP status
    bool tooLong = false; // it grew past the limit
    std::string bytes;
    bool Ok() const;  // transferred, and the status of a file (200)
};

SmallBody FetchSmallBody(CURL* handle, const std::string& address, size_t limit, uint64_t maxSpeed);
