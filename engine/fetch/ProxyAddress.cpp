#include "fetch/ProxyAddress.h"

bool ProxyHasCredentials(std::string_view address)
{
    const size_t scheme = address.find("://");
    const size_t from = scheme == std::string_view::npos ? 0 : scheme + 3;
    const size_t hostEnd = address.find_first_of("/?#", from);
    return address.substr(from, hostEnd == std::string_view::npos ? std::string_view::npos : hostEnd - from)
               .find('@') != std::string_view::npos;
}
