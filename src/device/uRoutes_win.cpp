#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>

#include <iphlpapi.h>

#include "device/uRoutes.h"

#include <QtEndian>

std::optional<QHostAddress> RouteGateway(const QHostAddress& address)
{
    MIB_IPFORWARDROW row{};
    if (::GetBestRoute(qToBigEndian(address.toIPv4Address()), 0, &row) != NO_ERROR)
        return std::nullopt;
    // An indirect route leads through the router in its next hop.
    if (row.dwForwardType != MIB_IPROUTE_TYPE_INDIRECT)
        return std::nullopt;
    return QHostAddress(qFromBigEndian(quint32(row.dwForwardNextHop)));
}
