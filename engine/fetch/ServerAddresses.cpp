/*
 * Keeps one live flag per address and builds the URLs objects are fetched from. A fetch picks an
 * index with NextLive, gets its URL from ObjectAt, and on failure lets AddressUnreachable decide
 * whether MarkUnreachable is due. A cleared flag is not set again.
 */
#include "fetch/ServerAddresses.h"

#include "fetch/ObjectAddress.h"
#include "fetch/TransferSeam.h"
#include "trust/Sha256.h"

#include <curl/curl.h>

ServerAddresses::ServerAddresses(std::vector<std::string> addresses)
    : addresses_(std::move(addresses)), live_(addresses_.size(), true)
{
}

size_t ServerAddresses::NextLive(size_t from) const
{
    while (from < addresses_.size() && !live_[from])
        ++from;
    // With no live address left this is the list's size, or `from` itself if that was already
    // beyond it, so callers test with >=.
    return from;
}

void ServerAddresses::MarkUnreachable(size_t i)
{
    if (i < live_.size())
        live_[i] = false;
}

std::string ServerAddresses::ObjectAt(size_t i, const File& entry) const
{
    if (FromStore(entry))
        return StoreObjectAt(i, *entry.object);
    return addresses_[i] + SingleFileAddressPath(entry.path) + ".bz2";
}

std::string ServerAddresses::StoreObjectAt(size_t i, const Sha256Digest& object) const
{
    return addresses_[i] + store + StoreObjectPath(object);
}

bool AddressUnreachable(void* handle, int result)
{
    curl_off_t connected = 0;
    // A time-out counts only while the connect time is still 0; one that strikes after connecting
    // leaves the address live.
    const bool noConnection =
        result == CURLE_COULDNT_CONNECT || result == CURLE_COULDNT_RESOLVE_HOST ||
        result == CURLE_COULDNT_RESOLVE_PROXY ||
        (result == CURLE_OPERATION_TIMEDOUT &&
         curl_easy_getinfo(static_cast<CURL*>(handle), CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK && connected == 0);
    // No connection to a proxy the system chose is no fault of the address: the
    // next attempt takes the next way the system names for its host.
    if (noConnection && FellBackFromProxy(handle))
        return false;
    return noConnection && result != CURLE_COULDNT_RESOLVE_PROXY;
}

std::string StoreObjectPath(const Sha256Digest& object)
{
    const std::string hex = Sha256Hex(object);
    return hex.substr(0, 2) + "/" + hex;
}
