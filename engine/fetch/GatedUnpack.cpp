/*
 * Each piece passes the gate before the worker's unpacking; returning 0 makes libcurl stop the
 * transfer.
 */
#include "fetch/GatedUnpack.h"

#include "run/DownloaderThread.h"

size_t GatedUnpackWrite(char* buffer, size_t size, size_t count, void* data)
{
    auto& a = *static_cast<GatedUnpack*>(data);
    if (!a.gate.Admit(a.handle, size * count))
        return 0;
    return TDownloaderThread::LimitedUnpackWrite(buffer, size, count, a.worker);
}
