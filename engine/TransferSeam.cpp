/*
 * Guards one process-wide hook with a mutex and runs a copy of it.
 */
#include "TransferSeam.h"

#include <mutex>

namespace {
std::mutex g_mutex;
TransferSetupHook g_hook;
} // namespace

void SetTransferSetupHook(TransferSetupHook hook)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_hook = std::move(hook);
}

void ApplyTransferSetup(CURL* handle)
{
    TransferSetupHook hook;
    {
        // Copied out so the hook runs unlocked and may replace itself.
        std::lock_guard<std::mutex> lock(g_mutex);
        hook = g_hook;
    }
    if (hook)
        hook(handle);
}
