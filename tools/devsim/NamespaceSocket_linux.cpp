#include "NamespaceSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString SystemError(const QString& what)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

int OpenHere(const QHostAddress& address, quint16 port, QString* error)
{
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

int OpenIn(const QString& netns, const QHostAddress& address, quint16 port, QString* error)
{
    if (netns.isEmpty())
        return OpenHere(address, port, error);
    const TFd own{::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)};
    const TFd target{
        ::open(qPrintable(QStringLiteral("/run/netns/") + netns), O_RDONLY | O_CLOEXEC)};
    if (own.fd < 0 || target.fd < 0) {
        *error = SystemError(QStringLiteral("namespace %1").arg(netns));
        return -1;
    }
    if (::setns(target.fd, CLONE_NEWNET) != 0) {
        *error = SystemError(QStringLiteral("entering namespace %1").arg(netns));
        return -1;
    }
    const int fd = OpenHere(address, port, error);
    // Staying in the device's namespace would put every later socket there too.
    if (::setns(own.fd, CLONE_NEWNET) != 0)
        qFatal("cannot return from namespace %s: %s", qPrintable(netns), std::strerror(errno));
    return fd;
}

} // namespace

QUdpSocket* OpenUdpSocket(const QString& netns, const QHostAddress& address, quint16 port,
                          QObject* parent, QString* error)
{
    const int fd = OpenIn(netns, address, port, error);
    if (fd < 0)
        return nullptr;
    auto* socket = new QUdpSocket(parent);
    if (!socket->setSocketDescriptor(fd, QAbstractSocket::BoundState)) {
        *error = socket->errorString();
        ::close(fd);
        delete socket;
        return nullptr;
    }
    return socket;
}
