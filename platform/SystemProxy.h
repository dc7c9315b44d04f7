#pragma once
// The proxy settings of the player's system, as the system's own programs use
// them. Windows keeps them in the user's Internet options: a fixed proxy with
// the names that bypass it, the address of a proxy auto-config script, and
// auto-detection (WPAD); the system itself says what a script or auto-detection
// gives for one address. Elsewhere the system has no settings of its own: the
// standard environment variables serve, and libcurl reads those itself.
#include <optional>
#include <string>

struct SystemProxySettings {
    bool autoDetect = false;   // ask the network for its script (WPAD)
    std::string scriptAddress; // a proxy auto-config script's URL
    std::string proxy;         // "host:port", or per scheme: "http=host:port;https=host:port"
    std::string bypass;        // names that go direct: "<local>;*.example.com;10.*"
};

// The user's settings; nothing when this system keeps none (then the
// environment's variables are the settings).
std::optional<SystemProxySettings> ReadSystemProxySettings();

// What the script, or failing that auto-detection, gives for `url`: the proxies
// to try in order, "host:port" separated by ";" ("DIRECT" where the script
// says so), or "" for a direct connection. Nothing when neither gave an answer.
// Blocks while the script is fetched and run: once per host and run is enough.
std::optional<std::string> AutoProxyFor(const std::string& url, const SystemProxySettings& settings);
