#include "ProxySignIn.h"

#include <atomic>

namespace {
std::atomic<IProxySignInHandler*> g_handler{nullptr};
}

void SetProxySignInHandler(IProxySignInHandler* handler) { g_handler = handler; }

std::optional<StoredCredentials> AskProxySignIn(const ProxySignInQuestion& question)
{
    IProxySignInHandler* h = g_handler.load();
    return h ? h->Ask(question) : std::nullopt;
}
