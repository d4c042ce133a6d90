#include "util/uSocketPlatform.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers, which it needs.
#include <iphlpapi.h>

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

std::optional<QList<bool>> WaitReadable(const QList<qintptr>& sockets, int timeout)
{
    std::vector<WSAPOLLFD> polled(sockets.size());
    for (int i = 0; i < int(sockets.size()); ++i) {
        polled[i].fd = SOCKET(sockets.at(i));
        polled[i].events = POLLRDNORM;
    }
    if (::WSAPoll(polled.data(), ULONG(polled.size()), timeout) == SOCKET_ERROR)
        return std::nullopt;
    QList<bool> readable;
    for (const WSAPOLLFD& entry : polled)
        readable.append(entry.revents != 0);
    return readable;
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

int AdapterListError()
{
    // Asked as Qt asks: the prefixes of every family are what some stacks fail to give.
    const ULONG flags =
        GAA_FLAG_INCLUDE_PREFIX | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::vector<char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // The list may grow between the call that gives its size and the one that reads it.
    for (int tries = 0; tries < 3 && result == ERROR_BUFFER_OVERFLOW; ++tries) {
        buffer.resize(size);
        result = ::GetAdaptersAddresses(
            AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    return result == NO_ERROR || result == ERROR_NO_DATA ? 0 : int(result);
}

} // namespace SocketPlatform
