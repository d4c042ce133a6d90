#pragma once

#include "device/uAdapters.h"

#include <QString>

#include <array>

// How a device came to be found.
enum class TFoundBy
{
    // It answered the broadcast through its adapter.
    Broadcast,
    // It answered the request sent to its own address, through the routing table.
    Address
};

// What the search learnt of one device.
struct TXPortdef
{
    QString IP;
    QString MAC;
    QString Description;
    QString Firmware;
    QString DeviceType;
    // The whole discovery reply, two upper-case hexadecimal digits per byte.
    QString ReplyHex;
    // The adapter through which the discovery reply came; the queries go out through it. For a
    // device found by its address, the adapter that the routing table leads to it through.
    TAdapter Adapter;
    TFoundBy FoundBy = TFoundBy::Broadcast;
    // The number of devices that answer at this address the same way, when more than one: a
    // query's reply could be any one's, so none is taken.
    int SharedBy = 0;
};

// The text of any device field that the program failed to learn.
inline const QString NotAvailable = QStringLiteral("N/A");

// The devices of one search, entry n holding the n-th reply, numbered from 1.
class TDeviceTable
{
public:
    static constexpr int Capacity = 256;

    TXPortdef& operator[](int n) { return m_entries.at(n - 1); }
    const TXPortdef& operator[](int n) const { return m_entries.at(n - 1); }

private:
    std::array<TXPortdef, Capacity> m_entries;
};

// Entry n's MAC address from its discovery reply, or "N/A" when that is not 30 bytes long.
QString ZjistiMAC(const TDeviceTable& table, int n);
