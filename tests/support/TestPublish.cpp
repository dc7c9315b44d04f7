#include "TestPublish.h"

#include <bzlib.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

std::string Bz2Compress(const std::string& data, int level)
{
    unsigned int len = static_cast<unsigned int>(data.size() + data.size() / 100 + 601);
    std::string out(len, '\0');
    int rc = BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(data.data()),
                                      static_cast<unsigned int>(data.size()), level, 0, 0);
    if (rc != BZ_OK)
        throw std::runtime_error("bzip2 compression failed: " + std::to_string(rc));
    out.resize(len);
    return out;
}

std::string Md5Hex(const std::string& data)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < len; ++i) {
        s += hex[md[i] >> 4];
        s += hex[md[i] & 15];
    }
    return s;
}

std::string RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i += 4) {
        uint32_t v = gen();
        for (size_t k = 0; k < 4 && i + k < n; ++k)
            s[i + k] = static_cast<char>(v >> (8 * k));
    }
    return s;
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFileBytes(const std::string& path, const std::string& data)
{
    std::filesystem::path p(path);
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string XmlEscape(const std::string& text)
{
    std::string s;
    for (char c : text) {
        switch (c) {
        case '&': s += "&amp;"; break;
        case '<': s += "&lt;"; break;
        case '>': s += "&gt;"; break;
        case '"': s += "&quot;"; break;
        default: s += c;
        }
    }
    return s;
}

std::string Sha256HexOf(const std::string& data)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

std::string StoreObjectName(const std::string& object)
{
    const std::string hex = Sha256HexOf(object);
    return hex.substr(0, 2) + "/" + hex;
}

namespace {
std::string Element(const PublishedFile& f, const std::string& name, bool isSelf, const std::string& root,
                    const std::string& store)
{
    std::string object = Bz2Compress(f.content);
    if (f.storeObject) {
        std::string rel = f.path;
        for (auto& c : rel)
            if (c == '\\')
                c = '/';
        WriteFileBytes(root + rel + ".bz2", object);
        if (!store.empty())
            WriteFileBytes(root + store + StoreObjectName(object), object);
    }
    int64_t size = f.declaredSize >= 0 ? f.declaredSize : static_cast<int64_t>(object.size());
    std::string e = "  <" + name + " path=\"" + XmlEscape(f.path) + "\" size=\"" + std::to_string(size) +
                    "\" hash=\"" + Md5Hex(f.content) + "\"";
    if (f.declareLength)
        e += " length=\"" + std::to_string(f.content.size()) + "\"";
    if (!isSelf && f.timestamp != 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(f.timestamp));
        e += std::string(" timestamp=\"") + buf + "\"";
    }
    if (!isSelf && f.once)
        e += " once=\"once\"";
    if (!store.empty())
        e += " object=\"" + Sha256HexOf(object) + "\"";
    return e + " />\n";
}
} // namespace

std::string Publish(const std::string& root, const std::vector<PublishedFile>& files, const PublishedFile* self,
                    const std::string& store)
{
    std::string r = root;
    if (!r.empty() && r.back() != '/')
        r += '/';
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files";
    xml += store.empty() ? ">\n" : " store=\"" + store + "\">\n";
    if (self)
        xml += Element(*self, "self", true, r, store);
    for (const auto& f : files)
        xml += Element(f, f.element.empty() ? (f.critical ? "critical" : "normal") : f.element, false, r, store);
    xml += "</files>\n";
    WriteFileBytes(r + "files.xml", xml);
    return xml;
}

ScratchFolder::ScratchFolder(const std::string& prefix)
{
    std::string templ = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = templ + "/";
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ec;
    // Folders a test made read-only must become writable again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec))
            chmod(it->path().c_str(), 0755);
    }
    std::filesystem::remove_all(path_, ec);
}
