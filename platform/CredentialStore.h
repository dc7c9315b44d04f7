#pragma once
// Credentials the player entrusted to the system's own store, by a name of ours:
// on Windows the Credential Manager, on Linux the desktop's Secret Service (its
// keyring) where one runs; either keeps them for this user alone. No other place
// keeps them: never a file beside the game, never a log. Where no store runs,
// nothing is kept and nothing is found.
#include <optional>
#include <string>

struct StoredCredentials {
    std::string user, password; // UTF-8
};

std::optional<StoredCredentials> ReadStoredCredentials(const std::string& name);
// Whether the store took them (replacing what it held under the name).
bool KeepStoredCredentials(const std::string& name, const StoredCredentials& credentials);
void ForgetStoredCredentials(const std::string& name);
