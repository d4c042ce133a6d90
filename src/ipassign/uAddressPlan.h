#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One line of an address plan: the device by its MAC, its new address, and the present one
// when the plan gives it (for the free-address test).
struct TPlannedAddress
{
    int Line = 0;
    QByteArray MAC;
    QString NewIP;
    QString OldIP;
};

// A CSV with the columns mac and new_ip, and optionally old_ip, apart by commas or semicolons.
// Throws EUsageError naming the file and the line for a missing column, a malformed MAC or
// address, and a second line for one MAC or one new address, and naming the file for a plan
// without a device line.
QList<TPlannedAddress> ParseAddressPlan(const QByteArray& bytes, const QString& name);
QList<TPlannedAddress> ReadAddressPlan(const QString& path);
