/*
 * Asks the system which local address it would send from to reach a destination, then looks for
 * the adapter that owns that address.
 */
#include "device/uRoutes.h"

#include "device/uAdapters.h"

#include <QUdpSocket>

#include <algorithm>

TAdapter RouteAdapter(const QHostAddress& address, const QList<TAdapter>& adapters)
{
    // Connecting a datagram socket only asks the routing table for the source address.
    QUdpSocket socket;
    socket.connectToHost(address, 30718);
    // A datagram connect needs no reply, so a zero wait is enough; without a route it fails and
    // the adapter stays empty.
    if (!socket.waitForConnected(0) && socket.state() != QAbstractSocket::ConnectedState)
        return {};
    const QHostAddress source = socket.localAddress();
    const auto found =
        std::find_if(adapters.cbegin(), adapters.cend(),
                     [&](const TAdapter& adapter) { return adapter.Address == source; });
    if (found != adapters.cend())
        return *found;
    TAdapter other;
    other.Address = source;
    return other;
}
