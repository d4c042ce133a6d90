#include "util/uSocketPlatform.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers, which it needs.
#include <iphlpapi.h>

#include <QDeadlineTimer>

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

namespace {

// The event each thread's receives complete on, made once per thread: making one for every
// datagram would cost as much as the receive.
struct TReceiveEvent
{
    HANDLE Handle = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ~TReceiveEvent() { ::CloseHandle(Handle); }
};

// The receive is done when the system has handed over the datagram or given up on it; a signal
// left over from an earlier receive that ended at once is taken for none.
bool ReceiveDone(SOCKET socket, WSAOVERLAPPED& overlapped, DWORD* received, bool* failed)
{
    DWORD flags = 0;
    if (::WSAGetOverlappedResult(socket, &overlapped, received, FALSE, &flags)) {
        *failed = false;
        return true;
    }
    const int error = ::WSAGetLastError();
    *failed = error != WSAEMSGSIZE;
    return error != WSA_IO_INCOMPLETE;
}

} // namespace

qint64 ReceiveWithin(qintptr socket, int waitMs, char* data, qint64 maxSize, QHostAddress* from,
                     quint16* fromPort)
{
    thread_local TReceiveEvent event;
    const SOCKET handle = SOCKET(socket);
    WSAOVERLAPPED overlapped{};
    overlapped.hEvent = event.Handle;
    WSABUF buffer{ULONG(maxSize), data};
    sockaddr_storage address{};
    INT addressSize = sizeof address;
    DWORD received = 0;
    DWORD flags = 0;
    if (::WSARecvFrom(handle, &buffer, 1, &received, &flags, reinterpret_cast<sockaddr*>(&address),
                      &addressSize, &overlapped, nullptr) != 0) {
        const int error = ::WSAGetLastError();
        if (error != WSA_IO_PENDING && error != WSAEMSGSIZE)
            return -1;
    }
    const QDeadlineTimer deadline(waitMs, Qt::PreciseTimer);
    bool failed = false;
    bool done = ReceiveDone(handle, overlapped, &received, &failed);
    while (!done &&
           ::WaitForSingleObject(event.Handle, DWORD(deadline.remainingTime())) == WAIT_OBJECT_0)
        done = ReceiveDone(handle, overlapped, &received, &failed);
    if (!done) {
        // The buffers are the system's until the receive has ended, also when it is cancelled;
        // a datagram that came meanwhile is taken.
        ::CancelIoEx(reinterpret_cast<HANDLE>(handle), &overlapped);
        DWORD ignored = 0;
        failed = !::WSAGetOverlappedResult(handle, &overlapped, &received, TRUE, &ignored) &&
                 ::WSAGetLastError() != WSAEMSGSIZE;
    }
    if (failed)
        return -1;
    *from = QHostAddress(reinterpret_cast<const sockaddr*>(&address));
    // The port sits in the same place for both families.
    *fromPort = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    return qint64(received);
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
