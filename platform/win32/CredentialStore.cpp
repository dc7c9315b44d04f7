/*
 * Keeps credentials in the Windows Credential Manager as generic entries found by name. Texts pass
 * through Wide and Narrow, while the password is stored as raw bytes.
 */
#include "CredentialStore.h"

#include "WidePath.h"

#include <windows.h>
#include <wincred.h>

std::optional<StoredCredentials> ReadStoredCredentials(const std::string& name)
{
    PCREDENTIALW found = nullptr;
    if (!CredReadW(Wide(name).c_str(), CRED_TYPE_GENERIC, 0, &found))
        return std::nullopt;
    StoredCredentials credentials;
    if (found->UserName)
        credentials.user = Narrow(found->UserName);
    // The blob carries a length and no terminator, so the size must be given.
    credentials.password.assign(reinterpret_cast<const char*>(found->CredentialBlob), found->CredentialBlobSize);
    // Wiped while the memory is still ours; CredFree then releases the whole block.
    SecureZeroMemory(found->CredentialBlob, found->CredentialBlobSize);
    CredFree(found);
    return credentials;
}

bool KeepStoredCredentials(const std::string& name, const StoredCredentials& credentials)
{
    // The structure takes non-const pointers, so these copies must live until CredWriteW returns.
    // That call replaces an entry of the same name.
    std::wstring target = Wide(name), user = Wide(credentials.user);
    std::string secret = credentials.password;
    CREDENTIALW entry{};
    entry.Type = CRED_TYPE_GENERIC;
    entry.TargetName = target.data();
    entry.UserName = user.data();
    entry.CredentialBlob = reinterpret_cast<BYTE*>(secret.data());
    entry.CredentialBlobSize = static_cast<DWORD>(secret.size());
    // This user on this computer: a roaming profile does not carry it elsewhere.
    entry.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const bool kept = CredWriteW(&entry, 0) != FALSE;
    SecureZeroMemory(secret.data(), secret.size());
    return kept;
}

void ForgetStoredCredentials(const std::string& name) { CredDeleteW(Wide(name).c_str(), CRED_TYPE_GENERIC, 0); }
