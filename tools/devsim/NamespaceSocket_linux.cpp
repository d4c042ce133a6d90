/*
 * Opens UDP sockets and link captures inside a named network namespace. Linux ties a socket to the
 * namespace its thread is in at creation, so OpenIn moves the thread there, runs the opener it was
 * given and moves back. OpenHere and CaptureHere are those openers and simply work in the current
 * namespace. A capture opened this way can be drained by ReadFrames from any namespace.
 */
#include "NamespaceSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Reads errno, so it has to run before close or another system call can change it.
QString SystemError(const QString& what)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

int OpenHere(const QHostAddress& address, quint16 port, QString* error)
{
    // Close-on-exec keeps the descriptor out of the ip processes that the simulator starts.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = SystemError(QStringLiteral("socket"));
        return -1;
    }
    // The wildcard listener and the devices' own sockets share the port.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The wildcard listener tells broadcasts from other datagrams by their destination.
    ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    // toIPv4Address gives the number in host order, while the socket address needs network order.
    local.sin_addr.s_addr = htonl(address.toIPv4Address());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        *error = SystemError(QStringLiteral("bind %1:%2").arg(address.toString()).arg(port));
        ::close(fd);
        return -1;
    }
    return fd;
}

// Closes a namespace descriptor on every way out.
struct TFd
{
    int fd;
    ~TFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

int CaptureHere(const QString& link, QString* error)
{
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (fd < 0) {
        *error = SystemError(QStringLiteral("packet socket"));
        return -1;
    }
    sockaddr_ll local = {};
    local.sll_family = AF_PACKET;
    local.sll_protocol = htons(ETH_P_ALL);
    // The index is valid only in the namespace where it is looked up, so this must run after the
    // switch. Zero means that no such link exists; it must not reach bind, where it would stand
    // for all interfaces.
    local.sll_ifindex = int(::if_nametoindex(qPrintable(link)));
    if (local.sll_ifindex == 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        *error = SystemError(QStringLiteral("capture on %1").arg(link));
        ::close(fd);
        return -1;
    }
    return fd;
}

int OpenIn(const QString& netns, const std::function<int()>& openHere, QString* error)
{
    if (netns.isEmpty())
        return openHere();
    // setns moves only the calling thread, so the way back is taken from thread-self; /proc/self
    // would name the main thread's namespace. It must be opened before the switch.
    const TFd own{::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)};
    const TFd target{
        ::open(qPrintable(QStringLiteral("/run/netns/") + netns), O_RDONLY | O_CLOEXEC)};
    if (own.fd < 0 || target.fd < 0) {
        *error = SystemError(QStringLiteral("namespace %1").arg(netns));
        return -1;
    }
    // Entering a namespace needs the CAP_SYS_ADMIN capability; on failure the thread has not
    // moved, so returning at once is enough.
    if (::setns(target.fd, CLONE_NEWNET) != 0) {
        *error = SystemError(QStringLiteral("entering namespace %1").arg(netns));
        return -1;
    }
    // A failed opener gives -1 and still passes through the switch back below.
    const int fd = openHere();
    // Staying in the device's namespace would put every later socket there too.
    if (::setns(own.fd, CLONE_NEWNET) != 0)
        qFatal("cannot return from namespace %s: %s", qPrintable(netns), std::strerror(errno));
    return fd;
}

} // namespace

QUdpSocket* OpenUdpSocket(const QString& netns, const QHostAddress& address, quint16 port,
                          QObject* parent, QString* error)
{
    const int fd = OpenIn(
        netns, [&] { return OpenHere(address, port, error); }, error);
    if (fd < 0)
        return nullptr;
    auto* socket = new QUdpSocket(parent);
    // The descriptor is already bound, so Qt is told to take it over in that state.
    if (!socket->setSocketDescriptor(fd, QAbstractSocket::BoundState)) {
        *error = socket->errorString();
        ::close(fd);
        delete socket;
        return nullptr;
    }
    return socket;
}

int OpenLinkCapture(const QString& netns, const QString& link, QString* error)
{
    return OpenIn(
        netns, [&] { return CaptureHere(link, error); }, error);
}

QList<QByteArray> ReadFrames(int capture)
{
    QList<QByteArray> frames;
    QByteArray frame(ETH_FRAME_LEN, Qt::Uninitialized);
    // Each recv takes one frame, and an empty queue gives -1, which ends the loop; on a blocking
    // socket it would hang here. The buffer holds 1514 bytes, so the rest of a longer frame is
    // dropped.
    for (ssize_t size; (size = ::recv(capture, frame.data(), frame.size(), 0)) > 0;)
        frames.append(frame.left(size));
    return frames;
}
