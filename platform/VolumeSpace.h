#pragma once
// How much room is left on the volume that holds a folder, so that an update
// can tell before it writes whether its files will fit.
#include "SysError.h"

#include <cstdint>
#include <optional>
#include <string>

struct VolumeSpace {
    uint64_t freeBytes = 0;  // what this user may still write (quotas and reserved blocks left out)
    uint64_t blockBytes = 1; // the unit files are allocated in: every file takes whole blocks
};

// The free space of the volume that holds `folder`; nothing when the system cannot tell.
std::optional<VolumeSpace> FreeSpaceOf(const std::string& folder, SysError* error = nullptr);
