#include "fetch/ProxyRoutes.h"

#include <curl/curl.h>

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// `pattern` with "*" for any characters, without regard to case.
bool Matches(std::string_view text, std::string_view pattern)
{
    size_t t = 0, p = 0, starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && Lower(pattern[p]) == Lower(text[t])) {
            ++p;
            ++t;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The pieces of `text` between any of `separators`, trimmed, empty ones left out.
std::vector<std::string_view> Split(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const size_t end = text.find_first_of(separators);
        if (std::string_view part = Trim(text.substr(0, end)); !part.empty())
            parts.push_back(part);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return parts;
}

bool IsLoopback(std::string_view host)
{
    return SameText(host, "localhost") || host.rfind("127.", 0) == 0 || host == "::1" || host == "[::1]";
}

// A proxy as libcurl takes it: the system's lists name it without a scheme.
std::string Route(std::string_view proxy, std::string_view scheme = "http")
{
    if (proxy.find("://") != std::string_view::npos)
        return std::string(proxy);
    return std::string(scheme) + "://" + std::string(proxy);
}

struct UrlParts {
    std::string scheme, host, port;
};

std::optional<UrlParts> PartsOf(const std::string& url)
{
    CURLU* parsed = curl_url();
    if (!parsed)
        return std::nullopt;
    std::optional<UrlParts> parts;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char *scheme = nullptr, *host = nullptr, *port = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
            parts = UrlParts{scheme, host, port};
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(parsed);
    return parts;
}

} // namespace

std::vector<std::string> ProxyRoutesFromList(std::string_view list, std::string_view scheme)
{
    std::vector<std::string> forScheme, forAll, socks;
    for (std::string_view entry : Split(list, ";")) {
        if (const size_t eq = entry.find('='); eq != std::string_view::npos) {
            // Per scheme, as the Internet options write it: "http=host:port".
            const std::string_view name = Trim(entry.substr(0, eq)), proxy = Trim(entry.substr(eq + 1));
            if (SameText(name, scheme))
                forScheme.push_back(Route(proxy));
            else if (SameText(name, "socks"))
                socks.push_back(Route(proxy, "socks4"));
            continue;
        }
        // A script's answer: "PROXY host:port", "SOCKS5 host:port", "DIRECT".
        const std::vector<std::string_view> words = Split(entry, " \t");
        if (words.size() == 1 && SameText(words[0], "DIRECT"))
            forAll.push_back("");
        else if (words.size() == 1)
            forAll.push_back(Route(words[0]));
        else if (words.size() == 2 && SameText(words[0], "PROXY"))
            forAll.push_back(Route(words[1]));
        else if (words.size() == 2 && SameText(words[0], "HTTPS"))
            forAll.push_back(Route(words[1], "https"));
        else if (words.size() == 2 && (SameText(words[0], "SOCKS") || SameText(words[0], "SOCKS4")))
            forAll.push_back(Route(words[1], "socks4"));
        else if (words.size() == 2 && SameText(words[0], "SOCKS5"))
            forAll.push_back(Route(words[1], "socks5h"));
    }
    if (!forScheme.empty())
        return forScheme;
    if (!forAll.empty())
        return forAll;
    return socks;
}

bool BypassesProxy(std::string_view host, std::string_view bypass)
{
    bool loopbackDirect = true;
    for (std::string_view entry : Split(bypass, ";, \t"))
        if (entry == "<-loopback>")
            loopbackDirect = false;
    if (loopbackDirect && IsLoopback(host))
        return true;
    for (std::string_view entry : Split(bypass, ";, \t")) {
        if (entry == "<local>") {
            if (host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos)
                return true;
            continue;
        }
        // Entries may carry a scheme or a port, which every request to the name shares here.
        if (const size_t scheme = entry.find("://"); scheme != std::string_view::npos)
            entry.remove_prefix(scheme + 3);
        if (const size_t colon = entry.rfind(':'); colon != std::string_view::npos && entry.front() != '[')
            entry = entry.substr(0, colon);
        if (!entry.empty() && Matches(host, entry))
            return true;
    }
    return false;
}

ProxyRoutes::ProxyRoutes(SystemProxySettings settings, AutoProxyFunction autoProxy)
    : settings_(std::move(settings)), autoProxy_(std::move(autoProxy)),
      askAuto_(settings_.autoDetect || !settings_.scriptAddress.empty())
{
}

ProxyRoutes::Host ProxyRoutes::Resolve(const std::string& url, std::string_view scheme, std::string_view host)
{
    if (askAuto_ && autoProxy_) {
        if (std::optional<std::string> answer = autoProxy_(url, settings_)) {
            std::vector<std::string> routes = ProxyRoutesFromList(*answer, scheme);
            return {routes.empty() ? std::vector<std::string>{""} : std::move(routes)};
        }
        // A script that cannot be had, or a network without one, would cost the
        // same wait for every host.
        askAuto_ = false;
    }
    if (settings_.proxy.empty())
        return {};
    if (BypassesProxy(host, settings_.bypass))
        return {{""}};
    std::vector<std::string> routes = ProxyRoutesFromList(settings_.proxy, scheme);
    return {routes.empty() ? std::vector<std::string>{""} : std::move(routes)};
}

std::optional<std::string> ProxyRoutes::For(const void* handle, const std::string& url)
{
    used_.erase(handle);
    const std::optional<UrlParts> parts = PartsOf(url);
    if (!parts)
        return std::nullopt;
    const std::string key = parts->scheme + "://" + parts->host + ":" + parts->port;
    auto found = hosts_.find(key);
    if (found == hosts_.end())
        found = hosts_.emplace(key, Resolve(url, parts->scheme, parts->host)).first;
    const Host& way = found->second;
    if (way.routes.empty())
        return std::nullopt;
    used_[handle] = {key, way.current};
    return way.routes[way.current];
}

bool ProxyRoutes::ProxyFailed(const void* handle)
{
    const auto used = used_.find(handle);
    if (used == used_.end())
        return false;
    Host& way = hosts_[used->second.first];
    const size_t took = used->second.second;
    used_.erase(used);
    if (way.routes[took].empty())
        return false; // a direct connection: the address's own failure
    // Requests that went out together fail together: the host moves on once.
    if (way.current == took && way.current + 1 < way.routes.size())
        ++way.current;
    return way.current != took;
}

std::string ProxyRoutes::UsedBy(const void* handle) const
{
    const auto used = used_.find(handle);
    return used == used_.end() ? std::string() : hosts_.at(used->second.first).routes[used->second.second];
}
