/*
 * Reports no system proxy settings and no automatic proxy here.
 */
#include "SystemProxy.h"

std::optional<SystemProxySettings> ReadSystemProxySettings() { return std::nullopt; }

std::optional<std::string> AutoProxyFor(const std::string&, const SystemProxySettings&) { return std::nullopt; }
