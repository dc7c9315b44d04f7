/*
 * Passes the question to the installed handler on the calling thread; without one, the answer is
 * empty at once.
 */
#include "ProxySignIn.h"

#include <atomic>

namespace {
std::atomic<IProxySignInHandler*> g_signInHandler{nullptr};
}

void SetProxySignInHandler(IProxySignInHandler* handler) { g_signInHandler = handler; }

std::optional<StoredCredentials> AskProxySignIn(const ProxySignInQuestion& question)
{
    IProxySignInHandler* h = g_signInHandler.load();
    return h ? h->Ask(question) : std::nullopt;
}
