#pragma once

#include "device/uDeviceTable.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <utility>

// The list's rows and their order.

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

// Device lists as programs and spreadsheets take them, and read back.

// The fields of a found device by name, in the order of the columns; what the search could not
// learn is null.
QList<std::pair<QString, QJsonValue>> DeviceFields(const TXPortdef& entry);
QJsonArray DevicesJson(const QList<TXPortdef>& entries);
// A header line of the field names, then one line per device; null is an empty field.
QString DevicesCsv(const QList<TXPortdef>& entries);
// The list's columns with their captions, tab-separated, as a spreadsheet takes them pasted.
QString DevicesTabText(const QList<TXPortdef>& entries);

// A device of a list: its address, and what the list told of it (empty when it did not).
struct TListedDevice
{
    QString IP;
    QString MAC;
    QString Type;
    QString Firmware;
};

TListedDevice ListedDevice(const TXPortdef& entry);

// The devices of a list: the output of find --json or find --csv, or one address a line with
// "#" beginning a comment. Throws EDovrelError naming the file and the line for anything else.
QList<TListedDevice> ReadDeviceList(const QString& path);
QList<TListedDevice> ParseDeviceList(const QByteArray& bytes, const QString& name);

// Type, major, minor and build of a firmware text such as "1-4-5.03".
using TFirmwareVersion = std::array<int, 4>;
std::optional<TFirmwareVersion> ParseFirmwareVersion(const QString& text);

// Which devices of a list a roll-out serves; an empty text or nothing selects every device.
struct TDeviceFilter
{
    // As the type column reads, letter case aside.
    QString Type;
    // Only devices whose firmware is known and older.
    std::optional<TFirmwareVersion> FirmwareBelow;

    bool IsEmpty() const { return Type.isEmpty() && !FirmwareBelow; }
};

bool Selects(const TDeviceFilter& filter, const TListedDevice& device);
// The devices that the filter selects, each address once (the first time it is listed).
QList<TListedDevice> SelectDevices(const QList<TListedDevice>& devices,
                                   const TDeviceFilter& filter);
