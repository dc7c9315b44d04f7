#pragma once
// A proxy's address as players and operators write it: "http://host:port/",
// "socks5h://host:port", or "host:port" (HTTP), credentials optionally before
// the host ("http://user:password@host:port/").
#include <string>
#include <string_view>

// Whether the address carries credentials: a secret that must not be written
// into an executable, shown or logged.
bool ProxyHasCredentials(std::string_view address);

// "host:port" of the address, without scheme or credentials: how the player is
// told which proxy asks.
std::string ProxyHostPort(std::string_view address);

// The name the player's credentials for the proxy are kept under in the system's
// store (CredentialStore.h): one per proxy host and port, whatever the scheme.
std::string ProxyCredentialsName(std::string_view address);
