#pragma once

#include "device/uDeviceTable.h"
#include "device/uDeviceTypes.h"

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
// "#" beginning a comment. Throws EUsageError naming the file and the line for anything else.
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
    // Only devices whose firmware is of the version's type (its first number) and older: an
    // image is made for the modules of one type, and another type's can ruin them.
    std::optional<TFirmwareVersion> FirmwareBelow;

    bool IsEmpty() const { return Type.isEmpty() && !FirmwareBelow; }
};

// What the filter leaves of the device: selected, not wanted (another type name, firmware up to
// date), or left out although it may be meant: its firmware is of another type than the
// version's, or unknown, so the image may not be its.
enum class TFilterVerdict
{
    Selected,
    NotWanted,
    LeftOut
};

TFilterVerdict Judge(const TDeviceFilter& filter, const TListedDevice& device);

// A device that the filter left out, with why, for the report and the results.
struct TLeftOutDevice
{
    TListedDevice Device;
    QString Reason;
};

struct TDeviceSelection
{
    QList<TListedDevice> Selected;
    QList<TLeftOutDevice> LeftOut;
    // The devices of the list, each address once.
    int Listed = 0;
};

// Each address once (the first time it is listed), then judged by the filter.
TDeviceSelection SelectDevices(const QList<TListedDevice>& devices, const TDeviceFilter& filter);
// "of type 4 with firmware below 4-4-2.00"; empty for an empty filter.
QString FilterText(const TDeviceFilter& filter);
// The line that says why a roll-out serves nobody, with how many devices the search found
// (searched) or the lists held.
QString NoDeviceText(const TDeviceSelection& selection, const TDeviceFilter& filter, bool searched);
// The line that says how many devices the filter's version left out, and why; empty for none.
QString LeftOutText(const TDeviceSelection& selection, const TDeviceFilter& filter);

// A --type name must be one the search gives (typeNames, the settings file's among them) or one
// a list names, letter case aside: any other is a slip that would select nobody. Throws
// EUsageError naming the known names.
void RequireKnownTypeName(const QString& name, const TTypeNames& typeNames,
                          const QList<TListedDevice>& listed);
