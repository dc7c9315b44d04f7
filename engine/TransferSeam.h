#pragma once
// A hook that tests use to adjust every transfer handle after the engine has set
// its options (for instance to trust a certificate authority they created). The
// launcher itself never installs one, so production transfers keep the library's
// defaults: certificate and host-name verification on, nothing else changed.
#include <functional>

typedef void CURL;

using TransferSetupHook = std::function<void(CURL*)>;

// Installs the hook for the whole process; an empty function removes it.
void SetTransferSetupHook(TransferSetupHook hook);

// Called by the engine right before each transfer; does nothing without a hook.
void ApplyTransferSetup(CURL* handle);
