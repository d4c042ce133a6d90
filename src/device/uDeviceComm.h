#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <memory>

class QUdpSocket;

// Throws the transport's error for the system's error number: "Socket Error # <code>" and the
// system's text for it.
[[noreturn]] void ThrowSocketError(int code);

// The UDP client for the configuration port of the devices' network modules. Every operation
// blocks the calling thread without processing events. Failures are thrown as EDovrelError.
class TXPort
{
public:
    TXPort();
    ~TXPort();
    TXPort(const TXPort&) = delete;
    TXPort& operator=(const TXPort&) = delete;

    // Remote host (dotted IPv4 text) and port of Send.
    QString Host;
    quint16 Port = 30718;
    // Wait of a receive that names no time-out of its own, in milliseconds.
    int ReceiveTimeout = 3000;
    // Where Broadcast sends; a test on loopback aims at the loopback's own broadcast address.
    QString BroadcastAddress = QStringLiteral("255.255.255.255");
    // The local address the socket is bound to; null leaves the choice to the system.
    QHostAddress LocalAddress;
    // The index of the network interface that every datagram leaves by, also one to an address
    // that no route leads to through it; 0 leaves the choice to the routing table.
    int OutgoingInterface = 0;

    // Sends one datagram to BroadcastAddress; the socket may broadcast only while this runs.
    void Broadcast(const QByteArray& data, quint16 port);
    // Sends one datagram to Host and Port.
    void Send(const QByteArray& data);
    // One datagram from any sender, or empty when none arrives within the time-out
    // (a negative time-out stands for ReceiveTimeout).
    QByteArray Receive(int timeout = -1);
    // As Receive, with the sender's dotted IPv4 address and port (empty and 0 on time-out).
    QByteArray ReceiveFrom(QString& peerIP, quint16& peerPort, int timeout = -1);

    // Drops the socket and whatever arrived on it; the next operation opens a fresh one.
    void Close();
    // The open socket's native descriptor, -1 while none is open.
    qintptr SocketDescriptor() const;
    // True when the system refused OutgoingInterface for the last socket opened: its datagrams
    // then leave as the routing table says, from LocalAddress all the same.
    bool OutgoingInterfaceRefused() const { return m_outgoingRefused; }

private:
    QUdpSocket& Socket();
    void SendTo(const QByteArray& data, const QString& address, quint16 port);

    std::unique_ptr<QUdpSocket> m_socket;
    bool m_outgoingRefused = false;
};
