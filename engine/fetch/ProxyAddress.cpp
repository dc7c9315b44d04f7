#include "fetch/ProxyAddress.h"

namespace {
// "user:password@host:port" of "scheme://user:password@host:port/".
std::string_view Authority(std::string_view address)
{
    const size_t scheme = address.find("://");
    address.remove_prefix(scheme == std::string_view::npos ? 0 : scheme + 3);
    return address.substr(0, address.find_first_of("/?#"));
}
} // namespace

bool ProxyHasCredentials(std::string_view address) { return Authority(address).find('@') != std::string_view::npos; }

std::string ProxyHostPort(std::string_view address)
{
    std::string_view hostPort = Authority(address);
    if (const size_t at = hostPort.rfind('@'); at != std::string_view::npos)
        hostPort.remove_prefix(at + 1);
    return std::string(hostPort);
}

std::string ProxyCredentialsName(std::string_view address) { return "Game launcher: proxy " + ProxyHostPort(address); }
