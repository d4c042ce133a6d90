#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class TXPort;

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
};

// The text of any device field that the program failed to learn.
inline const QString NotAvailable = QStringLiteral("N/A");

// The devices of the last search, entry n holding the n-th reply, numbered from 1.
class TDeviceTable
{
public:
    static constexpr int Capacity = 256;

    TXPortdef& operator[](int n) { return m_entries.at(n - 1); }
    const TXPortdef& operator[](int n) const { return m_entries.at(n - 1); }

private:
    std::array<TXPortdef, Capacity> m_entries;
};

extern TDeviceTable DeviceTable;

// The device type names, in the order of their settings keys (section "GlobalTypes").
inline constexpr int TypeNameCount = 14;
extern std::array<QString, TypeNameCount> TypeNames;

void SetDefaultTypeNames();
// Overrides the names from the settings file at SettingsFilePath, when it has the section.
void LoadGlobalTypes();
// The name for a type code and subtype, or "N/A" for a pair that names no type.
QString DeviceTypeName(int typeCode, int subtype);

// Entry n's MAC address from its discovery reply, or "N/A" when that is not 30 bytes long.
QString ZjistiMAC(int n);
// True when the firmware of that version text keeps the description in the reply to "000000E4".
bool CheckFlashMap(const QString& version);

// Sets the entry's Firmware and DeviceType from a reply to "000000E4", "N/A" for no reply.
void ReadTypeAndVersion(TXPortdef& entry, const QByteArray& reply);
// The description in a reply to the request that CheckFlashMap chose, or "N/A" for no reply.
QString DescriptionFromReply(const QByteArray& reply, bool flashMap);

// The whole search: discovery, then both query rounds. Gives the number of devices found; errors
// of the discovery are thrown, those of the queries leave "N/A" behind.
int SearchDevices(TXPort& port);
// Broadcasts the discovery request and fills IP and ReplyHex of the entries from 1 on.
int DiscoverDevices(TXPort& port);
// The type and version query of entries 1 to count, all at once.
void Nacti_Typ_a_verzi(TXPort& port, int count);
// The description query of entries 1 to count, all at once; needs their Firmware.
void ZjistiPopis(TXPort& port, int count);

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
