#include "CredentialStore.h"

std::optional<StoredCredentials> ReadStoredCredentials(const std::string&) { return std::nullopt; }

bool KeepStoredCredentials(const std::string&, const StoredCredentials&) { return false; }

void ForgetStoredCredentials(const std::string&) {}
