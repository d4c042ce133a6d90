#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

// One IPv4 address of a network adapter through which devices are searched.
struct TAdapter
{
    // The name the platform shows to people: the interface name on Linux, the friendly name on
    // Windows.
    QString Name;
    QHostAddress Address;
    int PrefixLength = 0;
    // The system's index of the interface, by which datagrams are sent out through it.
    int Index = 0;

    bool operator==(const TAdapter&) const = default;

    // The first and the last address of the adapter's subnet.
    QHostAddress Network() const;
    QHostAddress BroadcastAddress() const;
    // True when the address lies in the adapter's subnet.
    bool InSubnet(const QHostAddress& address) const;
    // "198.19.0.1/24"
    QString AddressWithPrefix() const;
};

// Every IPv4 address of every adapter that is up, is not loopback and can broadcast, in the
// system's order of adapters. Throws EDovrelError, with the system's error, when the system
// cannot list them.
QList<TAdapter> SearchAdapters();
// Every IPv4 address of this computer, of every adapter, loopback's too.
QList<quint32> OwnAddresses();
