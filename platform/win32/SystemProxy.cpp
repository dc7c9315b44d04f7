#include "SystemProxy.h"

#include "WidePath.h"

#include <windows.h>
#include <winhttp.h>

namespace {

// The system's strings may be absent (null).
std::string NarrowOrEmpty(const wchar_t* text) { return text ? Narrow(text) : std::string(); }

// Strings the system handed over with GlobalAlloc, freed when they leave.
struct GlobalText {
    wchar_t* text = nullptr;
    ~GlobalText()
    {
        if (text)
            GlobalFree(text);
    }
};

// One session for every question of the process: the system keeps what
// auto-detection found in it, so a second host does not search the network again.
HINTERNET Session()
{
    static const HINTERNET session =
        WinHttpOpen(L"launcher", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    return session;
}

std::optional<std::string> AskSystem(const std::wstring& url, DWORD how, const std::wstring& script)
{
    if (!Session())
        return std::nullopt;
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = how;
    if (how & WINHTTP_AUTOPROXY_AUTO_DETECT)
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    if (how & WINHTTP_AUTOPROXY_CONFIG_URL)
        options.lpszAutoConfigUrl = script.c_str();
    // The script's server may ask who is asking, as an intranet's does.
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    if (!WinHttpGetProxyForUrl(Session(), url.c_str(), &options, &info))
        return std::nullopt;
    GlobalText proxy{info.lpszProxy}, bypass{info.lpszProxyBypass};
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY)
        return std::string();
    return NarrowOrEmpty(proxy.text);
}

} // namespace

std::optional<SystemProxySettings> ReadSystemProxySettings()
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config))
        return std::nullopt;
    GlobalText script{config.lpszAutoConfigUrl}, proxy{config.lpszProxy}, bypass{config.lpszProxyBypass};
    SystemProxySettings settings;
    settings.autoDetect = config.fAutoDetect != FALSE;
    settings.scriptAddress = NarrowOrEmpty(script.text);
    settings.proxy = NarrowOrEmpty(proxy.text);
    settings.bypass = NarrowOrEmpty(bypass.text);
    return settings;
}

std::optional<std::string> AutoProxyFor(const std::string& url, const SystemProxySettings& settings)
{
    const std::wstring address = Wide(url);
    if (!settings.scriptAddress.empty()) {
        if (auto answer = AskSystem(address, WINHTTP_AUTOPROXY_CONFIG_URL, Wide(settings.scriptAddress)))
            return answer;
    }
    if (settings.autoDetect)
        return AskSystem(address, WINHTTP_AUTOPROXY_AUTO_DETECT, {});
    return std::nullopt;
}
