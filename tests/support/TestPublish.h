#pragma once
// Building a served update tree in a test: the compressed objects and the
// manifest "files.xml" for a list of files, plus the digests and temporary
// folders the tests compare with.
#include <cstdint>
#include <string>
#include <vector>

struct PublishedFile {
    std::string path;      // manifest path (UTF-8), "\" or "/" separators
    std::string content;   // the unpacked file
    bool critical = false;
    bool once = false;
    uint64_t timestamp = 0; // bit pattern; 0 writes no attribute
    int64_t declaredSize = -1; // size written into the manifest; -1: the object's real size
    bool storeObject = true;   // false: the manifest names an object the server lacks
    bool declareLength = true; // false: no "length" (the unpacked size), as older publishers wrote
    std::string element;       // element name; empty: "critical" or "normal"
};

std::string Bz2Compress(const std::string& data, int level = 9);
std::string Md5Hex(const std::string& data);
std::string RandomBytes(size_t n, uint32_t seed); // incompressible content
std::string ReadFileBytes(const std::string& path); // throws when it cannot be read
void WriteFileBytes(const std::string& path, const std::string& data); // creates parent folders
std::string XmlEscape(const std::string& text);

// Writes root/"<path>.bz2" for every file (folders made from the path, "\" as "/")
// and root/files.xml. `self` (when given) becomes the manifest's first child.
// With a store folder ("store/") every object is also written there under its
// SHA-256 (StoreObjectName), and the manifest names the store and the objects.
std::string Publish(const std::string& root, const std::vector<PublishedFile>& files,
                    const PublishedFile* self = nullptr, const std::string& store = {});
std::string Sha256HexOf(const std::string& data);
// "ab/ab12...": where an object lies below the store folder.
std::string StoreObjectName(const std::string& object);

// A fresh folder under /tmp, removed with everything in it on destruction.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix = "launcher-test");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // The folder's path, with a trailing "/".
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + rel; }

private:
    std::string path_;
};
