/*
 * Creates and loads the file that holds a signing key pair. CreateKeyFile writes the text form,
 * syncs it and deletes the file again if a step fails; LoadKeyFile reads it back and parses it, so
 * the two depend on SecretKeyFileText and ParseSecretKeyFile agreeing. Errors name the path and
 * leave out the file's content.
 */
#include "KeyFile.h"

#include "DiskPaths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

KeyPair CreateKeyFile(const std::string& path)
{
    const KeyPair pair = NewKeyPair();
    const std::string text = SecretKeyFileText(pair);
    // O_EXCL: an existing key (perhaps the only copy of one in use) is never replaced.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            throw std::runtime_error("\"" + path + "\" already exists; a key file is never overwritten");
        throw std::runtime_error(SystemError("cannot create", path));
    }
    // The mode given to open passed through the umask, which may only take bits away.
    bool ok = fchmod(fd, 0600) == 0;
    // Later steps are skipped once one has failed, and a short write counts as a failure.
    ok = ok && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ok && fsync(fd) == 0;
    // Kept because close and unlink may change errno before the message is made.
    const int err = errno;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(path.c_str());
        errno = err;
        throw std::runtime_error(SystemError("cannot write", path));
    }
    return pair;
}

KeyPair LoadKeyFile(const std::string& path, std::string* warning)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(SystemError("cannot open the key file", path));
    struct stat st;
    std::string text;
    char buf[512];
    ssize_t n;
    const bool statOk = fstat(fd, &st) == 0;
    // Reading stops soon after 4096 bytes, so a path to some huge file costs little.
    while ((n = read(fd, buf, sizeof buf)) > 0 && text.size() < 4096)
        text.append(buf, static_cast<size_t>(n));
    const int err = errno;
    close(fd);
    if (n < 0) {
        errno = err;
        throw std::runtime_error(SystemError("cannot read the key file", path));
    }
    const std::optional<KeyPair> pair = ParseSecretKeyFile(text);
    if (!pair)
        throw std::runtime_error("\"" + path + "\" is not a private key made by publish --new-key");
    // A mode of 0640 leaves 040 under this mask and warns; 0600 leaves 0.
    if (warning && statOk && (st.st_mode & 077))
        *warning = "the key file \"" + path + "\" can be read by others than its owner (chmod 600 it)";
    return *pair;
}
