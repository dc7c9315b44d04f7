#include "VolumeSpace.h"

#include "WidePath.h"

#include <windows.h>

std::optional<VolumeSpace> FreeSpaceOf(const std::string& folder, SysError* error)
{
    const std::wstring path = WidePath(folder);
    ULARGE_INTEGER available{}; // for this user, after quotas
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) {
        if (error)
            *error = LastSysError();
        return std::nullopt;
    }
    VolumeSpace space;
    space.freeBytes = available.QuadPart;
    // The cluster size is asked of the volume's root; a volume that does not say
    // is counted byte by byte.
    wchar_t root[MAX_PATH + 1] = {};
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (GetVolumePathNameW(path.c_str(), root, MAX_PATH) &&
        GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) &&
        sectorsPerCluster && bytesPerSector)
        space.blockBytes = static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector;
    return space;
}
