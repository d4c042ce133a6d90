#pragma once

#include "device/uDeviceSearch.h"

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
// The adapter through which the entry answered; for an address outside that adapter's subnet,
// why that matters.
QString DeviceAdapterText(const TXPortdef& entry);
// For an entry outside the subnet of an adapter that the system would not pin its sockets to,
// why its queries may have missed it; empty otherwise.
QString UnpinnedNote(const TXPortdef& entry, const TSearchOutcome& outcome);
// One line for each adapter through which a broadcast could not be sent, with the error.
QStringList FailureLines(const QList<TAdapter>& adapters, const QList<TAdapterFailure>& failures);
// Why the list is empty: the adapters searched (or that there was none to search) and the port
// the replies come to.
QStringList NoDeviceLines(const TSearchOutcome& outcome);
