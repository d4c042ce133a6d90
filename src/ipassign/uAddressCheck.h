#pragma once

#include "device/uAdapters.h"

#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>

// What this computer's networks say about a new device address, before anything is sent.
struct TAddressCheck
{
    enum TVerdict
    {
        Usable,
        // No device can be reached at it: the operator is told why, and nothing is sent.
        Refused,
        // Outside the subnet of every adapter (there being one at least): the operator is asked
        // first.
        OutsideNetworks
    };

    TVerdict Verdict = Usable;
    // The error for Refused, the question for OutsideNetworks.
    QString Text;
};

// The adapters through which devices are reached, and every IPv4 address of this computer.
struct THostNetworks
{
    QList<TAdapter> Adapters;
    QList<QHostAddress> OwnAddresses;
};

THostNetworks CurrentHostNetworks();

// newIP is a text that IsValidIP accepts.
TAddressCheck CheckNewAddress(const QString& newIP, const THostNetworks& host);
// "198.18.0.1/24 on eth0, 198.19.0.1/24 on eth1"
QString NetworksText(const QList<TAdapter>& adapters);
// True when the address lies in the subnet of one of the adapters.
bool InAnySubnet(const QHostAddress& address, const QList<TAdapter>& adapters);
// The way of an address change: the IP-SETUP broadcast, or the ARP table and a connection attempt.
enum class TChangeWay
{
    IPSetup,
    ArpTable
};

// For a device at presentIP that the routing table reaches through a router (outside the subnet
// of every adapter), why that way cannot change its address; nothing otherwise.
std::optional<QString> BehindRouterText(const QString& presentIP, const QList<TAdapter>& adapters,
                                        TChangeWay way);
