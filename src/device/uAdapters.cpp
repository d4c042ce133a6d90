#include "device/uAdapters.h"

#include "util/uErrors.h"
#include "util/uSocketPlatform.h"

#include <QNetworkInterface>

namespace {

quint32 SubnetMask(int prefixLength)
{
    // A prefix of 24 shifts by 8 and gives 255.255.255.0. Zero is handled apart, because shifting
    // a 32-bit value by 32 is undefined.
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

QList<quint32> OwnAddresses()
{
    QList<quint32> own;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            own.append(address.toIPv4Address());
    }
    return own;
}

QList<TAdapter> SearchAdapters()
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    // Every system has a loopback interface at least; none at all means the list failed.
    if (interfaces.isEmpty()) {
        // An error code of 0 throws nothing, and the result is then an empty list.
        if (const int error = SocketPlatform::AdapterListError())
            throw EDovrelError(QStringLiteral("The list of network adapters could not be read: "
                                              "system error %1: %2")
                                   .arg(error)
                                   .arg(qt_error_string(error)));
    }
    QList<TAdapter> adapters;
    const auto wanted = QNetworkInterface::IsUp | QNetworkInterface::CanBroadcast;
    for (const QNetworkInterface& interface : interfaces) {
        const auto flags = interface.flags();
        // Both wanted flags must be set, hence the comparison with the whole mask.
        if ((flags & wanted) != wanted || (flags & QNetworkInterface::IsLoopBack))
            continue;
        // An interface with two IPv4 addresses gives two entries that share name and index.
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            adapters.append({interface.humanReadableName(), entry.ip(), entry.prefixLength(),
                             interface.index()});
        }
    }
    return adapters;
}
