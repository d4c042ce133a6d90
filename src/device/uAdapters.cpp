#include "device/uAdapters.h"

#include <QNetworkInterface>

namespace {

quint32 SubnetMask(int prefixLength)
{
    return prefixLength <= 0 ? 0 : ~quint32(0) << (32 - qMin(prefixLength, 32));
}

} // namespace

QHostAddress TAdapter::Network() const
{
    return QHostAddress(Address.toIPv4Address() & SubnetMask(PrefixLength));
}

QHostAddress TAdapter::BroadcastAddress() const
{
    return QHostAddress(Address.toIPv4Address() | ~SubnetMask(PrefixLength));
}

bool TAdapter::InSubnet(const QHostAddress& address) const
{
    return address.protocol() == QAbstractSocket::IPv4Protocol &&
           address.isInSubnet(Address, PrefixLength);
}

QString TAdapter::AddressWithPrefix() const
{
    return QStringLiteral("%1/%2").arg(Address.toString()).arg(PrefixLength);
}

QList<TAdapter> SearchAdapters()
{
    QList<TAdapter> adapters;
    const auto wanted = QNetworkInterface::IsUp | QNetworkInterface::CanBroadcast;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if ((flags & wanted) != wanted || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            adapters.append({interface.humanReadableName(), entry.ip(), entry.prefixLength(),
                             interface.index()});
        }
    }
    return adapters;
}
