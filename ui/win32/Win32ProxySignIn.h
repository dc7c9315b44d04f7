#pragma once
// The window's question for a proxy's user name and password: a small modal
// dialog without an owner, shown on the main thread while the run waits, laid
// out right to left in a right-to-left language. The password field hides what
// is typed; nothing typed outlives the answer handed back.
#include "ProxySignIn.h"

class Win32ProxySignIn : public IProxySignInHandler {
public:
    std::optional<StoredCredentials> Ask(const ProxySignInQuestion& question) override;
};

// The dialog's controls, for the tests that answer it.
enum ProxySignInControl { ProxySignInUser = 101, ProxySignInPassword = 102 };
