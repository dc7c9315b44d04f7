/*
 * Requests a receive buffer size for a socket and reports whether setsockopt succeeded.
 */
#include "SocketBuffer.h"

bool SetReceiveBuffer(std::uintptr_t socket, int bytes)
{
    return setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
                      sizeof bytes) == 0;
}
