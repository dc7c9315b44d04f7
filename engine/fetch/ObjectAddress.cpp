#include "fetch/ObjectAddress.h"

#include "manifest/File.h"

#include <curl/curl.h>
#include <stdexcept>

std::string SingleFileAddressPath(const std::u16string& path)
{
    std::u16string slashed = path;
    for (char16_t& c : slashed)
        if (c == u'\\')
            c = u'/';
    std::string utf8 = Utf16ToUtf8Truncated(slashed);
    char* escaped = curl_easy_escape(nullptr, utf8.data(), static_cast<int>(utf8.size()));
    if (!escaped)
        throw std::runtime_error("curl_easy_escape failed");
    std::string s = escaped;
    curl_free(escaped);
    // Folders travel as "/", not as "%2F".
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, 3, "%2F") == 0) {
            out += '/';
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}
