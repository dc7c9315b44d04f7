#include "fetch/SmallBody.h"

#include "fetch/TransferSeam.h"

#include <curl/curl.h>

namespace {
struct Receiving {
    std::string* bytes;
    size_t limit;
};

size_t Append(char* buffer, size_t size, size_t count, void* target)
{
    auto& into = *static_cast<Receiving*>(target);
    const size_t n = size * count;
    if (into.bytes->size() + n > into.limit)
        return 0;
    into.bytes->append(buffer, n);
    return n;
}
} // namespace

bool SmallBody::Ok() const { return result == CURLE_OK && status < 400; }

SmallBody FetchSmallBody(CURL* h, const std::string& address, size_t limit, uint64_t maxSpeed)
{
    SmallBody body;
    Receiving into{&body.bytes, limit};
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_slist* revalidate = curl_slist_append(nullptr, "Cache-Control: no-cache");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, revalidate);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &into);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Append);
    ApplyTransferSetup(h, maxSpeed);
    body.result = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &body.status);
    curl_easy_reset(h);
    curl_slist_free_all(revalidate);
    return body;
}
