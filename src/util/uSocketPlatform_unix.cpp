#include "util/uSocketPlatform.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <ifaddrs.h>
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

bool MakeReadsWait(qintptr socket, int waitMs)
{
    // The time-out first: a socket that blocks without one could wait for ever.
    const timeval wait{waitMs / 1000, (waitMs % 1000) * 1000};
    if (::setsockopt(int(socket), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0)
        return false;
    const int flags = ::fcntl(int(socket), F_GETFL);
    return flags != -1 && ::fcntl(int(socket), F_SETFL, flags & ~O_NONBLOCK) == 0;
}

qint64 ReceiveWithin(qintptr socket, int waitMs, char* data, qint64 maxSize, QHostAddress* from,
                     quint16* fromPort)
{
    const std::optional<QList<bool>> readable = WaitReadable({socket}, waitMs);
    if (!readable || !readable->first())
        return -1;
    sockaddr_storage address{};
    socklen_t addressSize = sizeof address;
    const ssize_t length = ::recvfrom(int(socket), data, size_t(maxSize), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&address), &addressSize);
    if (length < 0)
        return -1;
    *from = QHostAddress(reinterpret_cast<const sockaddr*>(&address));
    // The port sits in the same place for both families.
    *fromPort = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    return length;
}

int LastSocketError()
{
    return errno;
}

int AdapterListError()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return errno;
    ::freeifaddrs(list);
    return 0;
}

} // namespace SocketPlatform
