#pragma once

#include "device/uDeviceDiscovery.h"

#include <QString>
#include <QStringList>

// What the operator is told about the adapters of a search, in the find-device window and on the
// command line alike.

// Why there is no adapter to search or send through.
inline const QString NoAdapterText = QStringLiteral(
    "this computer has no network adapter that is up, can broadcast and has an IPv4 address");

// "eth1 (192.168.5.10/24)"
QString AdapterText(const TAdapter& adapter);
// True when the entry's address lies in the subnet of the adapter through which it answered.
bool InAdapterSubnet(const TXPortdef& entry);
// True for a device that answered the broadcast from outside its adapter's subnet, which uploads
// miss; one found by its address is reached through the routing table.
bool OutsideAdapterNetwork(const TXPortdef& entry);
// How the entry was found and through which adapter; for an address outside that adapter's
// subnet, why that matters.
QString DeviceAdapterText(const TXPortdef& entry);
// For an entry outside the subnet of an adapter that the system would not pin its sockets to,
// why its queries may have missed it; empty otherwise.
QString UnpinnedNote(const TXPortdef& entry, const TSearchOutcome& outcome);
// For a device that shares its address with others, that they need addresses of their own.
QString SharedAddressText(const TXPortdef& entry);
// Every note of the entry's row: how it was found, and a shared address.
QStringList DeviceNoteLines(const TXPortdef& entry);
// "broadcast" or "address", as --json writes it.
QString FoundByName(TFoundBy foundBy);
// One line for each adapter through which a broadcast could not be sent, with the error.
QStringList FailureLines(const QList<TAdapter>& adapters, const QList<TAdapterFailure>& failures);
// One line for each target to which the request could not be sent, for each address of this
// computer's own among the targets (not asked), and for each single target that no device
// answered at: whether it answered ICMP echo instead.
QStringList TargetLines(const TSearchOutcome& outcome);
// What a search covers, as the window says while it runs (the targets less this computer's own
// addresses): "Searching for devices through eth0
// (192.168.1.10/24) and at 254 addresses ..."
QString SearchingText(const QList<TAdapter>& adapters, const QList<TSearchTarget>& targets);
// Why the list is empty: the adapters searched (or that there was none to search), the targets,
// and the port the replies come to.
QStringList NoDeviceLines(const TSearchOutcome& outcome);
