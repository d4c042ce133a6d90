/*
 * Serves systems without network namespaces: an ordinary shared UDP socket works, while a
 * namespace or a link capture ends in an error text.
 */
#include "NamespaceSocket.h"

// Without network namespaces only the simulator's own network serves.
QUdpSocket* OpenUdpSocket(const QString& netns, const QHostAddress& address, quint16 port,
                          QObject* parent, QString* error)
{
    if (!netns.isEmpty()) {
        *error = QStringLiteral("network namespaces are only available on Linux");
        return nullptr;
    }
    auto* socket = new QUdpSocket(parent);
    // Sharing lets the wildcard listener and the devices' own sockets bind the same port.
    if (!socket->bind(address, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        *error = socket->errorString();
        delete socket;
        return nullptr;
    }
    return socket;
}

int OpenLinkCapture(const QString& /*netns*/, const QString& /*link*/, QString* error)
{
    *error = QStringLiteral("link captures are only available on Linux");
    return -1;
}

// No capture can be opened here, so there are never frames to return.
QList<QByteArray> ReadFrames(int /*capture*/)
{
    return {};
}
