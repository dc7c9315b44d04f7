#pragma once
// A small tmpfs mounted over a test's folder, for runs that meet a small or full
// disk. Mounting needs root: where it is refused, Mounted() is false and the
// test skips.
#include <string>
#include <sys/mount.h>

class SmallTmpfs {
public:
    SmallTmpfs(const std::string& folder, const std::string& size) : folder_(folder)
    {
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~SmallTmpfs()
    {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    bool Mounted() const { return mounted_; }
    bool Resize(const std::string& size)
    {
        return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT, ("size=" + size).c_str()) == 0;
    }

private:
    std::string folder_;
    bool mounted_ = false;
};
