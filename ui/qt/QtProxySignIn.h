#pragma once
// The window's question for a proxy's user name and password: a small modal
// dialog without an owner, shown on the GUI thread while the run waits, laid out
// right to left in a right-to-left language. The password field hides what is
// typed; nothing typed outlives the answer handed back.
#include "ProxySignIn.h"

class QtProxySignIn : public IProxySignInHandler {
public:
    std::optional<StoredCredentials> Ask(const ProxySignInQuestion& question) override;
};
