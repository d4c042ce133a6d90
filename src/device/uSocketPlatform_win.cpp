#include "device/uSocketPlatform.h"

#include <winsock2.h>

namespace SocketPlatform {

bool SetBroadcastPermission(qintptr socket, bool permitted)
{
    const BOOL value = permitted ? TRUE : FALSE;
    return ::setsockopt(SOCKET(socket), SOL_SOCKET, SO_BROADCAST,
                        reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

bool MakeReadsWait(qintptr, int)
{
    // Qt's socket notifier keeps a socket non-blocking here, so no receive time-out would apply.
    return false;
}

int LastSocketError()
{
    return ::WSAGetLastError();
}

} // namespace SocketPlatform
