#pragma once
// An object that goes straight to the unpacking as it arrives (a batch, the
// launcher's own object), behind the answer's gate (AnswerGate.h) and the run's
// speed limit.
#include "fetch/AnswerGate.h"

class TDownloaderThread;

struct GatedUnpack {
    TDownloaderThread* worker = nullptr;
    CURL* handle = nullptr;
    AnswerGate gate;
};

// A libcurl write callback whose userdata is a GatedUnpack.
size_t GatedUnpackWrite(char* buffer, size_t size, size_t count, void* data);
