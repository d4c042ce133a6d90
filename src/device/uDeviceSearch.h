#pragma once

#include "device/uAdapterPorts.h"
#include "device/uAdapters.h"
#include "device/uSearchTargets.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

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

// The devices of one owner's searches, entry n holding the n-th reply of the last one, numbered
// from 1.
class TDeviceTable
{
public:
    static constexpr int Capacity = 256;

    TXPortdef& operator[](int n) { return m_entries.at(n - 1); }
    const TXPortdef& operator[](int n) const { return m_entries.at(n - 1); }

private:
    std::array<TXPortdef, Capacity> m_entries;
};

// The device type names, in the order of their settings keys (section "GlobalTypes").
inline constexpr int TypeNameCount = 14;
using TTypeNames = std::array<QString, TypeNameCount>;

void SetDefaultTypeNames(TTypeNames& typeNames);
// Overrides the names from the settings file at settingsFilePath, when it has the section.
void LoadGlobalTypes(TTypeNames& typeNames, const QString& settingsFilePath);
// The name for a type code and subtype, or "N/A" for a pair that names no type.
QString DeviceTypeName(const TTypeNames& typeNames, int typeCode, int subtype);

// Entry n's MAC address from its discovery reply, or "N/A" when that is not 30 bytes long.
QString ZjistiMAC(const TDeviceTable& table, int n);
// The six MAC bytes of a discovery reply, or empty when the reply is not 30 bytes long.
QByteArray DiscoveryReplyMAC(const QByteArray& reply);
// Sends the discovery request through every adapter; gives the adapters it failed on.
QList<TAdapterFailure> BroadcastDiscovery(TAdapterPorts& ports);
// True when the firmware of that version text keeps the description in the reply to "000000E4".
bool CheckFlashMap(const QString& version);

// Sets the entry's Firmware and DeviceType from a reply to "000000E4", "N/A" for no reply.
void ReadTypeAndVersion(TXPortdef& entry, const QByteArray& reply, const TTypeNames& typeNames);
// The description in a reply to the request that CheckFlashMap chose, or "N/A" for no reply.
QString DescriptionFromReply(const QByteArray& reply, bool flashMap);

// Where one search sends the discovery request.
struct TSearchScope
{
    // To 255.255.255.255 through every adapter.
    bool Broadcast = true;
    // To these addresses, through the routing table, paced.
    QList<TSearchTarget> Targets;
};

// A target to which the request could not be sent: the first error, and to how many of its
// addresses it could not go.
struct TTargetFailure
{
    QString Target;
    int Addresses = 0;
    QString Error;
};

// A single address (not a range) where no device answered, and whether the address answered ICMP
// echo instead.
struct TSilentTarget
{
    QString IP;
    bool AnswersEcho = false;
};

// What one search covered and found.
struct TSearchOutcome
{
    // The number of devices, in entries 1 to Count of the table searched into.
    int Count = 0;
    // Every adapter searched, and those of them through which the discovery could not be sent.
    QList<TAdapter> Adapters;
    QList<TAdapterFailure> Failures;
    // Those of them whose sockets the system would not pin to the adapter (positions in Adapters).
    QList<int> Unpinned;
    TSearchScope Scope;
    QList<TTargetFailure> TargetFailures;
    QList<TSilentTarget> Silent;
};

// The whole search through the adapters of ports into the entries from 1 on of table: discovery,
// then both query rounds; entries beyond the devices found keep what they held. Errors of the
// discovery are thrown, but an adapter that cannot send only ends up in Failures while another
// one can; errors of the queries leave "N/A" behind. With targets in scope the search also sends
// to them, and single targets that no device answered at are tried with ICMP echo.
TSearchOutcome SearchDevices(TAdapterPorts& ports, TDeviceTable& table, const TTypeNames& typeNames,
                             const TSearchScope& scope = {});
// Sends the discovery request as scope says and fills IP, ReplyHex, Adapter, FoundBy and
// SharedBy of the entries from 1 on; gives their number, with the adapters and targets that
// failed in outcome.
int DiscoverDevices(TAdapterPorts& ports, TDeviceTable& table, const TSearchScope& scope,
                    TSearchOutcome& outcome);
// The type and version query of entries 1 to count, all at once.
void Nacti_Typ_a_verzi(TAdapterPorts& ports, TDeviceTable& table, int count,
                       const TTypeNames& typeNames);
// The description query of entries 1 to count, all at once; needs their Firmware.
void ZjistiPopis(TAdapterPorts& ports, TDeviceTable& table, int count);

// The columns of the device list, left to right.
inline const QStringList DeviceColumnCaptions = {
    QStringLiteral("IP adress"), QStringLiteral("MAC adress"), QStringLiteral("Firmware"),
    QStringLiteral("Type"), QStringLiteral("Description")};
// An entry's texts in the order of the columns.
QStringList DeviceRowTexts(const TXPortdef& entry);
// The list's order of two rows by one column's texts (CompareText), reversed when descending.
int CompareDeviceRows(const QStringList& row1, const QStringList& row2, int column,
                      bool descending);
// The row numbers in the order of compare (below zero: the first row first); rows that compare
// equal keep theirs.
QList<int>
SortedRowOrder(const QList<QStringList>& rows,
               const std::function<int(const QStringList&, const QStringList&)>& compare);
