#pragma once

#include "device/uAdapters.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class TXPort;

// A datagram and the adapter through which it came.
struct TAdapterDatagram
{
    QByteArray Data;
    QString PeerIP;
    quint16 PeerPort = 0;
    // Position of the adapter in TAdapterPorts::Adapters(), or TAdapterPorts::RoutedPort.
    int Adapter = -1;
};

// Why sending through one adapter failed.
struct TAdapterFailure
{
    int Adapter = -1;
    QString Error;
};

// One UDP socket per adapter, bound to the adapter's address, whose datagrams leave through that
// adapter: a broadcast to 255.255.255.255 reaches that adapter's network, and a unicast goes out
// there even to an address outside the adapter's subnet. Replies come back to the socket of the
// adapter that the request left by, which tells through which adapter each came. Besides them one
// socket bound to no adapter sends where the routing table leads, to devices behind a router.
// Every operation blocks the calling thread without processing events.
class TAdapterPorts
{
public:
    // The adapter number of the socket that follows the routing table.
    static constexpr int RoutedPort = -2;

    explicit TAdapterPorts(QList<TAdapter> adapters = {});
    ~TAdapterPorts();
    TAdapterPorts(const TAdapterPorts&) = delete;
    TAdapterPorts& operator=(const TAdapterPorts&) = delete;

    // Closes every socket and takes these adapters from now on.
    void SetAdapters(QList<TAdapter> adapters);
    const QList<TAdapter>& Adapters() const { return m_adapters; }
    // The position of the adapter in Adapters(), -1 when it is not there.
    int IndexOf(const TAdapter& adapter) const;

    // Sends data to 255.255.255.255 and port through every adapter. One adapter that fails does
    // not stop the others; the failures are given back, in the order of the adapters.
    QList<TAdapterFailure> Broadcast(const QByteArray& data, quint16 port);
    // Sends one datagram through that adapter (or RoutedPort); throws EDovrelError as
    // TXPort::Send.
    void Send(int adapter, const QByteArray& data, const QString& host, quint16 port);
    // The next datagram that reached any adapter's socket within timeout ms, nothing when none
    // came. Throws EDovrelError as TXPort::ReceiveFrom (a zero-length datagram, a socket error).
    std::optional<TAdapterDatagram> Receive(int timeout);
    // Drops every socket and whatever arrived on it; the next operation opens fresh ones.
    void Close();
    // The positions of the adapters whose sockets the system would not pin to their adapter, so
    // that datagrams to an address outside their subnets follow the routing table instead.
    QList<int> UnpinnedAdapters() const;

private:
    TXPort& Port(int adapter);

    std::vector<std::unique_ptr<TXPort>> m_ports;
    std::unique_ptr<TXPort> m_routed;
    QList<TAdapter> m_adapters;
};
