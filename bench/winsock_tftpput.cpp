// The floor of a TFTP write on this system: a plain Winsock loop that sends one block and waits
// for its acknowledgement in a blocking receive, nothing else. Prints the transfer's time as
// the program's client does: "Transfer successful: N bytes in T s".
//   winsock_tftpput <IPv4 address> <local file> <remote name>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int BlockSize = 512;

unsigned Be16(const char* bytes)
{
    return unsigned(static_cast<unsigned char>(bytes[0])) << 8 |
           static_cast<unsigned char>(bytes[1]);
}

// Waits for the acknowledgement of block; false on a time-out or an error packet.
bool Acknowledged(SOCKET socket, unsigned block, sockaddr_in& server)
{
    char answer[4 + BlockSize];
    for (;;) {
        sockaddr_in from{};
        int fromSize = sizeof from;
        const int length = recvfrom(socket, answer, sizeof answer, 0,
                                    reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (length < 0)
            return false;
        if (length < 4 || from.sin_addr.s_addr != server.sin_addr.s_addr)
            continue;
        if (Be16(answer) == 5)
            return false;
        if (Be16(answer) == 4 && Be16(answer + 2) == (block & 0xFFFF)) {
            server.sin_port = from.sin_port;
            return true;
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: winsock_tftpput <IPv4 address> <local file> <remote name>\n");
        return 2;
    }
    std::ifstream file(argv[2], std::ios::binary);
    const std::vector<char> data{std::istreambuf_iterator<char>(file), {}};
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    const SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    const DWORD timeoutMs = 3000;
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
               sizeof timeoutMs);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(69);
    inet_pton(AF_INET, argv[1], &server.sin_addr);

    const auto start = std::chrono::steady_clock::now();
    std::string request("\0\2", 2);
    request += std::string(argv[3]) + '\0' + "octet" + '\0';
    sendto(socket, request.data(), int(request.size()), 0, reinterpret_cast<sockaddr*>(&server),
           sizeof server);
    if (!Acknowledged(socket, 0, server)) {
        std::fprintf(stderr, "no answer to the write request\n");
        return 1;
    }
    const unsigned blocks = unsigned(data.size() / BlockSize) + 1;
    char packet[4 + BlockSize];
    for (unsigned block = 1; block <= blocks; ++block) {
        const size_t offset = size_t(block - 1) * BlockSize;
        const size_t size = std::min<size_t>(BlockSize, data.size() - offset);
        packet[0] = 0;
        packet[1] = 3;
        packet[2] = char(block >> 8);
        packet[3] = char(block & 0xFF);
        std::memcpy(packet + 4, data.data() + offset, size);
        sendto(socket, packet, int(4 + size), 0, reinterpret_cast<sockaddr*>(&server),
               sizeof server);
        if (!Acknowledged(socket, block, server)) {
            std::fprintf(stderr, "no acknowledgement for block %u\n", block);
            return 1;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("Transfer successful: %zu bytes in %.2f s\n", data.size(), seconds);
    closesocket(socket);
    WSACleanup();
    return 0;
}
