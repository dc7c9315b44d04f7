/*
 * Frees the bzip2 stream and the curl handle that the run's state holds.
 */
#include "run/RunState.h"

#include "unpack/UnpackPipeline.h"

#include <curl/curl.h>

EntryWriting::EntryWriting() = default;

EntryWriting::~EntryWriting()
{
    if (stream.state)
        BZ2_bzDecompressEnd(&stream);
}

TransferState::TransferState() = default;

TransferState::~TransferState() { ReleaseHandle(); }

void TransferState::ReleaseHandle()
{
    if (handle) {
        curl_easy_cleanup(handle);
        // Cleared so that the destructor, after an early release, does not clean up twice.
        handle = nullptr;
    }
}
