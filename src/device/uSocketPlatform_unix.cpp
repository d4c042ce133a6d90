#include "device/uSocketPlatform.h"

#include <cerrno>
#include <sys/socket.h>

namespace SocketPlatform {

bool SetBroadcastPermission(qintptr socket, bool permitted)
{
    const int value = permitted ? 1 : 0;
    return ::setsockopt(int(socket), SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0;
}

int LastSocketError()
{
    return errno;
}

} // namespace SocketPlatform
