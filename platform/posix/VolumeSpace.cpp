#include "VolumeSpace.h"

#include <cerrno>
#include <sys/statvfs.h>

std::optional<VolumeSpace> FreeSpaceOf(const std::string& folder, SysError* error)
{
    struct statvfs st {};
    if (statvfs(folder.c_str(), &st) != 0) {
        if (error)
            *error = SysError{errno};
        return std::nullopt;
    }
    // f_bavail, not f_bfree: the blocks reserved for the superuser are not ours to fill.
    const uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    VolumeSpace space;
    space.freeBytes = static_cast<uint64_t>(st.f_bavail) * unit;
    space.blockBytes = unit ? unit : 1;
    return space;
}
