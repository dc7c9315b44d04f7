// The manifest is the server's word, unsigned by default. Read as the run reads
// it (ReadManifest, then CheckPathsConfined), whatever both accept must keep
// every path inside the game folder: a simple predicate of our own, on the path
// as it reaches the disk, says so independently of the engine's check.
#include "manifest/Manifest.h"
#include "manifest/PathConfinement.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

bool ComponentsStayInside(std::string_view path)
{
    if (path.empty())
        return true;
    if (path[0] == '/')
        return false; // absolute, or a "\\server\share" name
    if (path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        return false; // a drive
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// Also as far as a C string holding it goes, which is what the system is given.
bool Inside(const File& f)
{
    const std::string disk = DiskPath(f.path);
    return ComponentsStayInside(disk) && ComponentsStayInside(disk.c_str());
}

void Check(const std::string& text, bool withSeal)
{
    FileSet entries;
    File self;
    ManifestSeal seal;
    try {
        if (!ReadManifest(text, entries, self, withSeal ? &seal : nullptr).ok)
            return;
        CheckPathsConfined(entries, self);
    } catch (const std::runtime_error&) {
        return; // refused: a bad digest or time stamp, or a path the check caught
    }
    if (!Inside(self))
        std::abort();
    for (const File& f : entries)
        if (!Inside(f))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Check(text, false); // an unsigned run
    Check(text, true);  // a signed run reads the seal too
    return 0;
}
