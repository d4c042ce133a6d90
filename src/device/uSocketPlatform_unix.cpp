#include "device/uSocketPlatform.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace SocketPlatform {

bool SetBroadcastPermission(qintptr socket, bool permitted)
{
    const int value = permitted ? 1 : 0;
    return ::setsockopt(int(socket), SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0;
}

bool SetOutgoingInterface(qintptr socket, int interfaceIndex)
{
    // Linux takes the index of IP_UNICAST_IF in network byte order, as Windows does; it needs no
    // privilege, unlike SO_BINDTODEVICE, and also governs the socket's broadcasts.
    const uint32_t value = htonl(uint32_t(interfaceIndex));
    return ::setsockopt(int(socket), IPPROTO_IP, IP_UNICAST_IF, &value, sizeof value) == 0;
}

std::optional<QList<bool>> WaitReadable(const QList<qintptr>& sockets, int timeout)
{
    std::vector<pollfd> polled;
    for (const qintptr socket : sockets)
        polled.push_back({int(socket), POLLIN, 0});
    while (::poll(polled.data(), nfds_t(polled.size()), timeout) < 0) {
        if (errno != EINTR)
            return std::nullopt;
    }
    QList<bool> readable;
    for (const pollfd& entry : polled)
        readable.append(entry.revents != 0);
    return readable;
}

int LastSocketError()
{
    return errno;
}

} // namespace SocketPlatform
