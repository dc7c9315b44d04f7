// win_smoke.exe: proves the Windows libraries link into one static executable
// and work under Wine. With a URL it fetches a bzip2-compressed XML document,
// unpacks it, parses it and prints its root element, the number of children and
// the BLAKE2b digest of the XML; with --version it prints the libraries' versions
// and whether libcurl speaks HTTP/2.
// curl.h first: bzlib.h brings in windows.h, which must follow winsock2.h.
#include <curl/curl.h>
#include <bzlib.h>
#include <pugixml.hpp>
#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
size_t Collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

int Fetch(const char* url)
{
    CURL* curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        std::fprintf(stderr, "fetch failed: %s\n", curl_easy_strerror(rc));
        return 2;
    }
    std::vector<char> xml(1 << 20);
    unsigned int xmlSize = static_cast<unsigned int>(xml.size());
    if (BZ2_bzBuffToBuffDecompress(xml.data(), &xmlSize, body.data(), static_cast<unsigned int>(body.size()), 0, 0) !=
        BZ_OK) {
        std::fprintf(stderr, "not a bzip2 stream\n");
        return 3;
    }
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xmlSize)) {
        std::fprintf(stderr, "not XML\n");
        return 4;
    }
    size_t children = 0;
    for (auto child : doc.document_element().children())
        children += child.type() == pugi::node_element;
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(xml.data()), xmlSize, nullptr, 0);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    std::printf("root %s\nchildren %zu\nblake2b %s\n", doc.document_element().name(), children, hex);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (sodium_init() < 0 || curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fprintf(stderr, "library start-up failed\n");
        return 1;
    }
    int rc = 1;
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s bzip2/%s pugixml/%d libsodium/%s\n", curl_version(), BZ2_bzlibVersion(), PUGIXML_VERSION,
                    sodium_version_string());
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        std::printf("HTTP/2 %s\n", info->features & CURL_VERSION_HTTP2 ? "yes" : "no");
        rc = 0;
    } else if (argc == 2) {
        rc = Fetch(argv[1]);
    } else {
        std::fprintf(stderr, "usage: win_smoke URL | --version\n");
    }
    curl_global_cleanup();
    return rc;
}
