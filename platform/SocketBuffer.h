#pragma once
// The receive buffer of a connection the transfer library opened.
//
// Under a speed limit the run reads no faster than the limit, but the system
// goes on taking bytes in for it: its buffer grows on its own to megabytes on a
// fast line, and the server fills it at the line's full speed, so the line sees
// bursts far above the limit. A buffer fixed at a fraction of a second's worth
// keeps the sender to what the run reads.
#include <cstdint>

// Fixes the receive buffer of `socket` at about `bytes`; false where the system refused.
bool SetReceiveBuffer(std::uintptr_t socket, int bytes);
