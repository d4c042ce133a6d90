#include "device/uSocketPlatform.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <vector>

namespace SocketPlatform {

bool SetBroadcastPermission(qintptr socket, bool permitted)
{
    const BOOL value = permitted ? TRUE : FALSE;
    return ::setsockopt(SOCKET(socket), SOL_SOCKET, SO_BROADCAST,
                        reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

bool SetOutgoingInterface(qintptr socket, int interfaceIndex)
{
    // For IPv4 the index goes in network byte order.
    const DWORD value = htonl(DWORD(interfaceIndex));
    return ::setsockopt(SOCKET(socket), IPPROTO_IP, IP_UNICAST_IF,
                        reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

std::optional<QList<int>> WaitReadable(const QList<qintptr>& sockets, int timeout)
{
    std::vector<WSAPOLLFD> polled;
    for (const qintptr socket : sockets) {
        WSAPOLLFD entry = {};
        entry.fd = SOCKET(socket);
        entry.events = POLLRDNORM;
        polled.push_back(entry);
    }
    const int ready = ::WSAPoll(polled.data(), ULONG(polled.size()), timeout);
    if (ready == SOCKET_ERROR)
        return std::nullopt;
    QList<int> readable;
    for (int i = 0; i < int(polled.size()); ++i) {
        if (polled[i].revents != 0)
            readable.append(i);
    }
    return readable;
}

int LastSocketError()
{
    return ::WSAGetLastError();
}

} // namespace SocketPlatform
