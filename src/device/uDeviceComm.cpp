#include "device/uDeviceComm.h"

#include "util/uErrors.h"
#include "util/uSocketPlatform.h"

#include <QHostAddress>
#include <QScopeGuard>
#include <QUdpSocket>

void ThrowSocketError(int code)
{
    throw EDovrelError(
        QStringLiteral("Socket Error # %1\r\n%2").arg(code).arg(qt_error_string(code)));
}

namespace {

// The largest datagram that one receive returns; the longest reply read is 130 bytes.
const int BufferSize = 8192;

QHostAddress IPv4Address(const QString& text)
{
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol)
        throw EDovrelError(QStringLiteral("Host %1 is no IPv4 address.").arg(text));
    return address;
}

void SetBroadcastPermission(QUdpSocket& socket, bool permitted)
{
    if (!SocketPlatform::SetBroadcastPermission(socket.socketDescriptor(), permitted))
        ThrowSocketError(SocketPlatform::LastSocketError());
}

} // namespace

TXPort::TXPort() = default;

TXPort::~TXPort() = default;

QUdpSocket& TXPort::Socket()
{
    // Qt closes a socket after a failed wait; a fresh one keeps broadcasting forbidden.
    if (m_socket && m_socket->state() == QAbstractSocket::BoundState)
        return *m_socket;
    auto socket = std::make_unique<QUdpSocket>();
    // Any local port will do: every reply comes back to the port that the request left from.
    if (!socket->bind(LocalAddress.isNull() ? QHostAddress(QHostAddress::AnyIPv4) : LocalAddress,
                      0))
        ThrowSocketError(SocketPlatform::LastSocketError());
    // A stack that will not pin the interface (Wine, some filter drivers) still sends from the
    // bound address; only a device outside every route's reach is lost, which the caller says.
    m_outgoingRefused =
        OutgoingInterface != 0 &&
        !SocketPlatform::SetOutgoingInterface(socket->socketDescriptor(), OutgoingInterface);
    // Qt opens UDP sockets with broadcast permitted; only Broadcast may send to such an address.
    SetBroadcastPermission(*socket, false);
    m_socket = std::move(socket);
    return *m_socket;
}

void TXPort::Close()
{
    m_socket.reset();
}

qintptr TXPort::SocketDescriptor() const
{
    return m_socket ? m_socket->socketDescriptor() : -1;
}

void TXPort::SendTo(const QByteArray& data, const QString& address, quint16 port)
{
    QUdpSocket& socket = Socket();
    const qint64 sent = socket.writeDatagram(data, IPv4Address(address), port);
    if (sent < 0) {
        const int code = SocketPlatform::LastSocketError();
        if (socket.error() == QAbstractSocket::DatagramTooLargeError)
            throw EDovrelError(QStringLiteral("Package Size Too Big."));
        ThrowSocketError(code);
    }
    if (sent != data.size())
        throw EDovrelError(QStringLiteral("Not all bytes sent."));
}

void TXPort::Broadcast(const QByteArray& data, quint16 port)
{
    QUdpSocket& socket = Socket();
    SetBroadcastPermission(socket, true);
    const auto forbid = qScopeGuard(
        [&socket] { SocketPlatform::SetBroadcastPermission(socket.socketDescriptor(), false); });
    SendTo(data, BroadcastAddress, port);
}

void TXPort::Send(const QByteArray& data)
{
    SendTo(data, Host, Port);
}

QByteArray TXPort::Receive(int timeout)
{
    QString peerIP;
    quint16 peerPort = 0;
    return ReceiveFrom(peerIP, peerPort, timeout);
}

QByteArray TXPort::ReceiveFrom(QString& peerIP, quint16& peerPort, int timeout)
{
    peerIP.clear();
    peerPort = 0;
    QUdpSocket& socket = Socket();
    if (!socket.hasPendingDatagrams() &&
        !socket.waitForReadyRead(timeout < 0 ? ReceiveTimeout : timeout)) {
        if (socket.error() == QAbstractSocket::SocketTimeoutError)
            return QByteArray();
        ThrowSocketError(SocketPlatform::LastSocketError());
    }
    QByteArray data(BufferSize, Qt::Uninitialized);
    QHostAddress sender;
    quint16 senderPort = 0;
    const qint64 size = socket.readDatagram(data.data(), data.size(), &sender, &senderPort);
    if (size < 0)
        ThrowSocketError(SocketPlatform::LastSocketError());
    if (size == 0)
        throw EDovrelError(QStringLiteral("UDP Receive Error = 0."));
    data.truncate(size);
    peerIP = sender.toString();
    peerPort = senderPort;
    return data;
}
