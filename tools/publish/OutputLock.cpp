/*
 * Creates the output folder with its missing parents, then holds an exclusive flock on its
 * descriptor until the object is destroyed. The folder must come first, since the open that the
 * lock needs does not create it.
 */
#include "OutputLock.h"

#include "Publish.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

OutputLock::OutputLock(const std::string& outDir)
{
    std::vector<std::string> createdRoot;
    MakeFolders(outDir, createdRoot);
    fd_ = open(outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0 || flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (fd_ >= 0) close(fd_);
        throw PublishError({"another publish is writing \"" + outDir + "\""});
    }
}

OutputLock::~OutputLock()
{
    close(fd_);
}

void MakeFolders(const std::string& path, std::vector<std::string>& created)
{
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 steps over a leading slash: "/a/b" gives "/a", then "/a/b".
        const size_t slash = path.find('/', pos + 1);
        partial = path.substr(0, slash);
        pos = slash;
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0777) == 0) {
            created.push_back(partial);
            continue;
        }
        if (errno != EEXIST) throw std::runtime_error("cannot create the folder \"" + partial + "\": " + std::strerror(errno));
        struct stat st;
        // EEXIST is reported for a plain file too. stat follows links, so a link to a folder
        // passes.
        if (stat(partial.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            throw std::runtime_error("\"" + partial + "\" is in the way of a folder the objects need");
    }
}
