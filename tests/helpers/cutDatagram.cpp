// Shows what WSARecvFrom reports for a datagram larger than the buffer: a 9000-byte datagram
// sent over loopback is read into 8192 bytes. Prints the call's result, its error and the byte
// count it gave:
//   result=-1 error=10040 bytes=8192   as Windows reports it (WSAEMSGSIZE, the buffer full)
// Wine 8 gives bytes=0, so that a cut datagram cannot be told from an empty one.
#include <winsock2.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main()
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 2;
    const SOCKET receiver = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    const SOCKET sender = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(receiver, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 2;
    std::vector<char> datagram(9000, 'a');
    if (sendto(sender, datagram.data(), int(datagram.size()), 0,
               reinterpret_cast<sockaddr*>(&address), length) != int(datagram.size()))
        return 2;
    std::vector<char> buffer(8192);
    WSABUF slice{ULONG(buffer.size()), buffer.data()};
    DWORD bytes = 0;
    DWORD flags = 0;
    const int result =
        WSARecvFrom(receiver, &slice, 1, &bytes, &flags, nullptr, nullptr, nullptr, nullptr);
    std::printf("result=%d error=%d bytes=%lu\n", result, result == 0 ? 0 : WSAGetLastError(),
                static_cast<unsigned long>(bytes));
    closesocket(sender);
    closesocket(receiver);
    WSACleanup();
    return 0;
}
