#pragma once
// One publish (or rollback) at a time per output folder: a second one would take
// the first one's temporaries for leftovers. The lock goes with the process, or
// with this object.
#include <string>
#include <vector>

class OutputLock {
public:
    // Creates the folder when it is missing; throws PublishError when another
    // process holds the lock.
    explicit OutputLock(const std::string& outDir);
    ~OutputLock();
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

private:
    int fd_ = -1;
};

// Creates `path` and the folders above it that are missing, noting each one it
// created in `created`; throws std::runtime_error when something else is in the way.
void MakeFolders(const std::string& path, std::vector<std::string>& created);
