#pragma once
// The question a window asks the player when the proxy between them and the
// update server wants a user name and password: shown without an owner window,
// the calling thread waits for the answer. Only a window asks (its face installs
// the handler); a terminal, or a window whose player cannot be asked, installs
// none, and then nobody is asked.
#include "CredentialStore.h"

#include <optional>
#include <string>

// Every text comes from the run, in the window's language.
struct ProxySignInQuestion {
    std::u16string caption;
    std::u16string text;     // names the proxy; says so when the last ones were refused
    std::u16string user, password, ok, cancel; // the fields' labels and the buttons
    bool rightToLeft = false;
};

class IProxySignInHandler {
public:
    virtual ~IProxySignInHandler() = default;
    // What the player typed; nothing when they cancelled.
    virtual std::optional<StoredCredentials> Ask(const ProxySignInQuestion& question) = 0;
};

// Installs the handler for the whole process; nullptr: nobody is asked.
void SetProxySignInHandler(IProxySignInHandler* handler);

std::optional<StoredCredentials> AskProxySignIn(const ProxySignInQuestion& question);
