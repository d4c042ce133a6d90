/*
 * Sends datagrams through chosen network adapters and tells through which one each reply came.
 * SetAdapters makes one port per adapter, and a further port follows the routing table. Sending
 * opens a port's socket, and Receive then waits on all open sockets together, so a request has to
 * go out before a reply can be received.
 */
#include "device/uAdapterPorts.h"

#include "device/uDeviceComm.h"
#include "util/uErrors.h"
#include "util/uSocketPlatform.h"

#include <QDeadlineTimer>

TAdapterPorts::TAdapterPorts(QList<TAdapter> adapters) : m_routed(std::make_unique<TXPort>())
{
    SetAdapters(std::move(adapters));
}

TAdapterPorts::~TAdapterPorts() = default;

void TAdapterPorts::SetAdapters(QList<TAdapter> adapters)
{
    m_adapters = std::move(adapters);
    // Both lists are rebuilt together: a position in m_adapters is also the position of its port
    // in m_ports.
    m_ports.clear();
    for (const TAdapter& adapter : std::as_const(m_adapters)) {
        auto port = std::make_unique<TXPort>();
        port->LocalAddress = adapter.Address;
        port->OutgoingInterface = adapter.Index;
        m_ports.push_back(std::move(port));
    }
}

int TAdapterPorts::IndexOf(const TAdapter& adapter) const
{
    return int(m_adapters.indexOf(adapter));
}

QList<TAdapterFailure> TAdapterPorts::Broadcast(const QByteArray& data, quint16 port)
{
    QList<TAdapterFailure> failures;
    for (int i = 0; i < int(m_ports.size()); ++i) {
        try {
            m_ports[i]->Broadcast(data, port);
        } catch (const EDovrelError& error) {
            failures.append({i, error.text()});
        }
    }
    return failures;
}

TXPort& TAdapterPorts::Port(int adapter)
{
    // Any number other than RoutedPort must be a position in Adapters(); at() throws
    // std::out_of_range for others, such as the -1 of IndexOf.
    return adapter == RoutedPort ? *m_routed : *m_ports.at(adapter);
}

void TAdapterPorts::Send(int adapter, const QByteArray& data, const QString& host, quint16 port)
{
    TXPort& client = Port(adapter);
    client.Host = host;
    client.Port = port;
    client.Send(data);
}

std::optional<TAdapterDatagram> TAdapterPorts::Receive(int timeout)
{
    // One deadline covers every round of the loop, so repeated wake-ups cannot stretch the
    // time-out.
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        // Only sockets that sent something can have replies; the others are not even open.
        QList<qintptr> sockets;
        QList<int> adapters;
        // Runs one step past the adapters to take in the routed port: with two adapters, i is 0, 1
        // and then 2, which stands for RoutedPort.
        for (int i = 0; i <= int(m_ports.size()); ++i) {
            const int adapter = i < int(m_ports.size()) ? i : RoutedPort;
            if (Port(adapter).SocketDescriptor() >= 0) {
                sockets.append(Port(adapter).SocketDescriptor());
                adapters.append(adapter);
            }
        }
        // Returns at once, without waiting out the time-out.
        if (sockets.isEmpty())
            return std::nullopt;
        const std::optional<QList<bool>> readable =
            SocketPlatform::WaitReadable(sockets, int(deadline.remainingTime()));
        if (!readable)
            ThrowSocketError(SocketPlatform::LastSocketError());
        if (!readable->contains(true))
            return std::nullopt;
        // The first readable socket that yields data wins; datagrams on the others stay queued for
        // the next call.
        for (int position = 0; position < readable->size(); ++position) {
            if (!readable->at(position))
                continue;
            TAdapterDatagram datagram;
            datagram.Adapter = adapters.at(position);
            datagram.Data =
                Port(datagram.Adapter).ReceiveFrom(datagram.PeerIP, datagram.PeerPort, 0);
            if (!datagram.Data.isEmpty())
                return datagram;
        }
        // A socket that woke the wait without a datagram (an error report it has dropped) is
        // waited on again, within the same time-out.
        if (deadline.hasExpired())
            return std::nullopt;
    }
}

void TAdapterPorts::Close()
{
    for (const std::unique_ptr<TXPort>& port : m_ports)
        port->Close();
    m_routed->Close();
}

QList<int> TAdapterPorts::UnpinnedAdapters() const
{
    QList<int> unpinned;
    for (int i = 0; i < int(m_ports.size()); ++i) {
        // A port learns of the refusal when it opens its socket, so the answer means something
        // only after sending.
        if (m_ports[i]->OutgoingInterfaceRefused())
            unpinned.append(i);
    }
    return unpinned;
}
