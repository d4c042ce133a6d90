#include "device/uSocketPlatform.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>

namespace SocketPlatform {

bool SetBroadcastPermission(qintptr socket, bool permitted)
{
    const int value = permitted ? 1 : 0;
    return ::setsockopt(int(socket), SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0;
}

bool MakeReadsWait(qintptr socket, int waitMs)
{
    // The time-out first: a socket that blocks without one could wait for ever.
    const timeval wait{waitMs / 1000, (waitMs % 1000) * 1000};
    if (::setsockopt(int(socket), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0)
        return false;
    const int flags = ::fcntl(int(socket), F_GETFL);
    return flags != -1 && ::fcntl(int(socket), F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int LastSocketError()
{
    return errno;
}

} // namespace SocketPlatform
