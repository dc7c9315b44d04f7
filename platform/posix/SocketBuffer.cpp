/*
 * Sets a socket's receive buffer size and reports whether the system accepted it.
 */
#include "SocketBuffer.h"

#include <sys/socket.h>

bool SetReceiveBuffer(std::uintptr_t socket, int bytes)
{
    return setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}
