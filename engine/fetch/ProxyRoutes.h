#pragma once
// The way each request of a run takes when the system's proxy settings decide
// (SystemProxy.h): through which proxy, or direct.
//
// - The settings are read once per run. A proxy auto-config script, or
//   auto-detection, is asked once per host and run, never per object: it may
//   fetch a script, or search the network for one. When it gives no answer it
//   is not asked again in the run, and the fixed proxy (if any) serves.
// - A host's ways are those its answer names, in order: proxies, and "DIRECT"
//   where the script says so. A proxy that cannot be reached gives way to the
//   next for the rest of the run; the last way is kept, and a failure there is
//   the address's own (ServerAddresses.h).
// - A fixed proxy serves every host but those its bypass list names; loopback
//   names go direct unless the list says "<-loopback>", as on Windows.
// - Settings that name no proxy, no script and no auto-detection leave the
//   request to the environment's variables, as libcurl reads them.
#include "SystemProxy.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The proxies `list` names for a request of `scheme` ("http" or "https"), in
// order, each as libcurl takes it ("http://host:port"), "" for a direct
// connection. It reads the forms the system gives: "host:port",
// "http=host:port;https=host:port" and a script's "PROXY host:port; DIRECT".
std::vector<std::string> ProxyRoutesFromList(std::string_view list, std::string_view scheme);

// Whether a request to `host` goes direct by the bypass list: entries separated
// by ";", "," or spaces, "*" standing for any characters, "<local>" for a name
// without a dot; loopback names always, unless the list holds "<-loopback>".
bool BypassesProxy(std::string_view host, std::string_view bypass);

using AutoProxyFunction = std::function<std::optional<std::string>(const std::string& url, const SystemProxySettings&)>;

class ProxyRoutes {
public:
    ProxyRoutes(SystemProxySettings settings, AutoProxyFunction autoProxy);

    // The proxy for the request on `handle` to `url` ("" direct), remembered
    // for ProxyFailed; nothing when the settings leave it to the environment.
    std::optional<std::string> For(const void* handle, const std::string& url);

    // The request on `handle` could not reach its proxy: its host takes the next
    // way from now on. False when it went through none of these proxies, or no
    // way is left to try.
    bool ProxyFailed(const void* handle);

    // The proxy the request on `handle` was sent through; "" when none.
    std::string UsedBy(const void* handle) const;

private:
    struct Host {
        std::vector<std::string> routes;
        size_t current = 0;
    };
    Host Resolve(const std::string& url, std::string_view scheme, std::string_view host);

    SystemProxySettings settings_;
    AutoProxyFunction autoProxy_;
    bool askAuto_;
    std::map<std::string, Host> hosts_; // by scheme, host and port
    std::map<const void*, std::pair<std::string, size_t>> used_; // the host and way each handle took last
};
