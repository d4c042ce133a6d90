/*
 * Judges a new device address against this computer's networks before anything is sent, and tells
 * when a router stands between this computer and the device. CheckNewAddress goes from certain
 * refusals to a mere question: ranges that hold no host, this computer's own addresses, the two
 * ends of an adapter's subnet, and last whether an adapter's subnet holds the address at all. The
 * first test that applies decides. No state is kept: the verdict follows from the THostNetworks
 * passed in, while BehindRouterText also asks for the route through RouteGateway.
 */
#include "ipassign/uAddressCheck.h"

#include "device/uRoutes.h"
#include "util/uMiscUtils.h"

#include <QNetworkInterface>

#include <algorithm>
#include <array>
#include <optional>

namespace {

struct TNonHostRange
{
    const char* Network;
    int PrefixLength;
    const char* Kind;
};

// Ranges that never hold a host's address; the narrower range comes before the wider one.
const std::array<TNonHostRange, 5> NonHostRanges{{
    {"0.0.0.0", 8, "\"this network\""},
    {"127.0.0.0", 8, "loopback"},
    {"224.0.0.0", 4, "multicast"},
    {"255.255.255.255", 32, "limited broadcast"},
    {"240.0.0.0", 4, "reserved"},
}};

const QString CannotTakeIt = QStringLiteral(": no device can take it.");

// Subnets of /31 and /32 have no network or broadcast address of their own.
const int LongestPrefixWithBroadcast = 30;

// Completes the refusal sentence, so text must come without closing punctuation.
TAddressCheck Refuse(const QString& text)
{
    return {TAddressCheck::Refused, text + CannotTakeIt};
}

std::optional<TAddressCheck> CheckNonHostRange(const QHostAddress& address)
{
    for (const TNonHostRange& range : NonHostRanges) {
        const QHostAddress network(QString::fromLatin1(range.Network));
        if (address.isInSubnet(network, range.PrefixLength))
            return Refuse(
                QStringLiteral("%1 is a %2 address (%3/%4)")
                    .arg(address.toString(), QString::fromLatin1(range.Kind), network.toString())
                    .arg(range.PrefixLength));
    }
    return std::nullopt;
}

std::optional<TAddressCheck> CheckSubnetEnds(const QHostAddress& address,
                                             const QList<TAdapter>& adapters)
{
    for (const TAdapter& adapter : adapters) {
        // On a /31 both addresses belong to hosts; without this skip they would be refused as the
        // ends of the subnet.
        if (adapter.PrefixLength > LongestPrefixWithBroadcast)
            continue;
        const QString subnet = QStringLiteral("%1/%2 on %3")
                                   .arg(adapter.Network().toString())
                                   .arg(adapter.PrefixLength)
                                   .arg(adapter.Name);
        if (address == adapter.Network())
            return Refuse(
                QStringLiteral("%1 is the network address of %2").arg(address.toString(), subnet));
        if (address == adapter.BroadcastAddress())
            return Refuse(QStringLiteral("%1 is the broadcast address of %2")
                              .arg(address.toString(), subnet));
    }
    return std::nullopt;
}

QString OutsideText(const QHostAddress& address, const QList<TAdapter>& adapters)
{
    const QString networks = NetworksText(adapters);
    return QStringLiteral("%1 lies outside every network of this computer (%2). After the change "
                          "this computer cannot reach the device at that address. Do you really "
                          "want to use this address?")
        .arg(address.toString(), networks);
}

} // namespace

THostNetworks CurrentHostNetworks()
{
    // OwnAddresses starts empty and is filled from all interfaces of the host, so it does not
    // depend on which adapters SearchAdapters gives.
    THostNetworks host{SearchAdapters(), {}};
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            host.OwnAddresses.append(address);
    }
    return host;
}

QString NetworksText(const QList<TAdapter>& adapters)
{
    QStringList networks;
    for (const TAdapter& adapter : adapters)
        networks.append(QStringLiteral("%1 on %2").arg(adapter.AddressWithPrefix(), adapter.Name));
    return networks.join(QStringLiteral(", "));
}

bool InAnySubnet(const QHostAddress& address, const QList<TAdapter>& adapters)
{
    // An empty adapter list gives false, so a caller that must tell "outside" from "no adapters"
    // has to test for the latter itself.
    return std::any_of(adapters.cbegin(), adapters.cend(),
                       [&address](const TAdapter& adapter) { return adapter.InSubnet(address); });
}

TAddressCheck CheckNewAddress(const QString& newIP, const THostNetworks& host)
{
    const QHostAddress address(DottedDecimalIP(newIP));
    if (const auto nonHost = CheckNonHostRange(address))
        return *nonHost;
    if (host.OwnAddresses.contains(address))
        return Refuse(QStringLiteral("%1 is an address of this computer").arg(address.toString()));
    // This has to come before the subnet test: a network or broadcast address lies inside its
    // subnet and would otherwise pass as usable.
    if (const auto end = CheckSubnetEnds(address, host.Adapters))
        return *end;
    // Without any adapter there is nothing to ask about: the command cannot go out, and says so.
    if (!host.Adapters.isEmpty() && !InAnySubnet(address, host.Adapters))
        return {TAddressCheck::OutsideNetworks, OutsideText(address, host.Adapters)};
    return {};
}

std::optional<QString> BehindRouterText(const QString& presentIP, const QList<TAdapter>& adapters,
                                        TChangeWay way)
{
    const QHostAddress address(DottedDecimalIP(presentIP));
    // A device in an adapter's own subnet is reached directly, so the routing table need not be
    // asked.
    if (InAnySubnet(address, adapters))
        return std::nullopt;
    const std::optional<QHostAddress> router = RouteGateway(address);
    // No gateway means no router to report; as above, nothing returned lets the change go on.
    if (!router)
        return std::nullopt;
    const QString why =
        way == TChangeWay::IPSetup
            ? QStringLiteral("the IP-SETUP command is a broadcast, which no router passes on")
            : QStringLiteral("the ARP table of this computer holds addresses of its own networks "
                             "only, and no router passes on the connection attempt's frame");
    return QStringLiteral("%1 lies behind the router %2: %3. Change the address from a computer "
                          "on the device's own network.")
        .arg(address.toString(), router->toString(), why);
}
