#include "device/uRoutes.h"

#include <QFile>
#include <QtEndian>

namespace {

// The flag of /proc/net/route for a route through a router.
const quint32 RouteThroughGateway = 0x2;
const quint32 RouteUp = 0x1;

} // namespace

std::optional<QHostAddress> RouteGateway(const QHostAddress& address)
{
    QFile table(QStringLiteral("/proc/net/route"));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    const quint32 target = address.toIPv4Address();
    // The longest matching prefix wins, and among equal ones the lowest metric.
    int bestPrefix = -1;
    quint32 bestMetric = 0;
    std::optional<QHostAddress> gateway;
    table.readLine();
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        if (fields.size() < 8)
            continue;
        // The table prints the bytes of each address, network order, as one host integer.
        const quint32 destination = qFromBigEndian(quint32(fields.at(1).toUInt(nullptr, 16)));
        const quint32 via = qFromBigEndian(quint32(fields.at(2).toUInt(nullptr, 16)));
        const quint32 flags = fields.at(3).toUInt(nullptr, 16);
        const quint32 metric = fields.at(6).toUInt(nullptr, 10);
        const quint32 mask = qFromBigEndian(quint32(fields.at(7).toUInt(nullptr, 16)));
        if (!(flags & RouteUp) || (target & mask) != destination)
            continue;
        const int prefix = qPopulationCount(mask);
        if (prefix < bestPrefix || (prefix == bestPrefix && metric >= bestMetric))
            continue;
        bestPrefix = prefix;
        bestMetric = metric;
        gateway = (flags & RouteThroughGateway) ? std::optional(QHostAddress(via)) : std::nullopt;
    }
    return gateway;
}
