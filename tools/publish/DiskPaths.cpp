/*
 * Turns manifest entries and paths into the strings that disk calls and error messages need.
 */
#include "DiskPaths.h"

#include "Names.h"
#include "Text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

std::string RelPathOf(const File& f)
{
    return ToDiskSeparators(Utf16ToUtf8(f.path));
}

std::string RealPath(const std::string& path)
{
    // Given a null buffer, realpath allocates the result with malloc, hence free.
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    return resolved ? std::string(resolved.get()) : std::string();
}

std::string SystemError(const std::string& what, const std::string& path)
{
    return what + " \"" + path + "\": " + std::strerror(errno);
}
