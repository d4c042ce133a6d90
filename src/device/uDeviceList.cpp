#include "device/uDeviceList.h"

#include "device/uSearchReport.h"
#include "util/uCsv.h"
#include "util/uErrors.h"
#include "util/uMiscUtils.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <numeric>

namespace {

QJsonValue Known(const QString& text)
{
    return text == NotAvailable ? QJsonValue() : QJsonValue(text);
}

// Bools need their own branch because QJsonValue::toString gives an empty text for anything but a
// string; that same rule turns null into an empty cell.
QString CellText(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

QString RequireListedIP(const QString& text, const QString& name, int line)
{
    if (!IsValidIP(text))
        RefuseInputLine(name, line, QStringLiteral("not an IP address: \"%1\"").arg(text));
    return text;
}

// A list's MAC in the program's spelling; empty where the list does not know it (an empty field,
// null, or the tables' "N/A").
QString RequireListedMAC(const QString& text, const QString& name, int line)
{
    if (text.isEmpty() || text == NotAvailable)
        return QString();
    const std::optional<QByteArray> mac = ParseMAC(text);
    if (!mac)
        RefuseInputLine(name, line, QStringLiteral("not a MAC address: \"%1\"").arg(text));
    return MACText(*mac, QLatin1Char('-'));
}

int LineAt(const QByteArray& bytes, qsizetype offset)
{
    return int(bytes.left(offset).count('\n')) + 1;
}

// The line on which each element of the outermost array begins.
QList<int> ArrayElementLines(const QByteArray& bytes)
{
    // QJsonDocument keeps no positions, so this scan finds them for error messages. It relies on
    // the bytes having parsed already and checks no syntax itself. For "[", a newline, "{},", a
    // newline and "{}]" it returns 2 and 3.
    QList<int> lines;
    int depth = 0;
    bool inString = false;
    bool expectElement = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        // Brackets and commas inside a string must not count. A backslash skips the byte after it,
        // so an escaped quote does not end the string.
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        // Has to run before the bracket handling below, which changes depth when the element
        // itself opens with a brace. The test for "]" keeps an empty array from yielding a line.
        if (depth == 1 && expectElement && c != ']') {
            lines.append(LineAt(bytes, i));
            expectElement = false;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            expectElement = ++depth == 1;
        else if (c == ']' || c == '}')
            --depth;
        else if (c == ',' && depth == 1)
            expectElement = true;
    }
    return lines;
}

QList<TListedDevice> ParseJsonList(const QByteArray& bytes, const QString& name)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        RefuseInputLine(name, LineAt(bytes, error.offset), error.errorString());
    if (!document.isArray())
        RefuseInputLine(name, 1, QStringLiteral("not an array of devices"));
    const QList<int> lines = ArrayElementLines(bytes);
    QList<TListedDevice> devices;
    const QJsonArray array = document.array();
    for (qsizetype n = 0; n < array.size(); ++n) {
        const int line = lines.value(n, 1);
        const QJsonObject object = array.at(n).toObject();
        if (!array.at(n).isObject() || !object.value(QStringLiteral("ip")).isString())
            RefuseInputLine(name, line, QStringLiteral("not a device with an \"ip\" address"));
        const QJsonValue mac = object.value(QStringLiteral("mac"));
        if (!mac.isString() && !mac.isNull() && !mac.isUndefined())
            RefuseInputLine(name, line, QStringLiteral("its \"mac\" is neither text nor null"));
        devices.append({RequireListedIP(object.value(QStringLiteral("ip")).toString(), name, line),
                        RequireListedMAC(mac.toString(), name, line),
                        object.value(QStringLiteral("type")).toString(),
                        object.value(QStringLiteral("firmware")).toString()});
    }
    return devices;
}

QList<TListedDevice> ParseCsvList(const QString& text, const QString& name)
{
    const TCsvTable table = ReadCsvTable(text, name);
    if (table.Header.isEmpty())
        return {};
    const qsizetype ip = table.Header.indexOf(QStringLiteral("ip"));
    if (ip < 0)
        RefuseInputLine(name, 1,
                        QStringLiteral("neither an IP address nor a CSV header with an ip column"));
    const qsizetype mac = table.Header.indexOf(QStringLiteral("mac"));
    const qsizetype type = table.Header.indexOf(QStringLiteral("type"));
    const qsizetype firmware = table.Header.indexOf(QStringLiteral("firmware"));
    QList<TListedDevice> devices;
    for (const TCsvRecord& record : table.Rows) {
        devices.append({RequireListedIP(record.Fields.value(ip), name, record.Line),
                        RequireListedMAC(record.Fields.value(mac), name, record.Line),
                        record.Fields.value(type), record.Fields.value(firmware)});
    }
    return devices;
}

QString WithoutComment(const QString& line)
{
    // Without a "#" indexOf gives -1, and left(-1) returns the whole line.
    return line.left(line.indexOf(QLatin1Char('#'))).trimmed();
}

QList<TListedDevice> ParseAddressList(const QStringList& lines, const QString& name)
{
    QList<TListedDevice> devices;
    for (int n = 0; n < lines.size(); ++n) {
        const QString text = WithoutComment(lines.at(n));
        // Blank and comment lines are skipped but still counted, so n + 1 is the line's number in
        // the input.
        if (!text.isEmpty())
            devices.append({RequireListedIP(text, name, n + 1), {}, {}, {}});
    }
    return devices;
}

QList<TListedDevice> ParseAnyDeviceList(const QByteArray& bytes, const QString& name)
{
    const QString text = InputText(bytes);
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1Char('[')) || trimmed.startsWith(QLatin1Char('{')))
        return ParseJsonList(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes, name);
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r?\n")));
    for (const QString& line : lines) {
        const QString first = WithoutComment(line);
        if (first.isEmpty())
            continue;
        if (IsValidIP(first))
            return ParseAddressList(lines, name);
        return ParseCsvList(text, name);
    }
    return {};
}

QString VersionText(const TFirmwareVersion& version)
{
    return QStringLiteral("%1-%2-%3.%4")
        .arg(version[0])
        .arg(version[1])
        .arg(version[2])
        .arg(version[3], 2, 10, QLatin1Char('0'));
}

QString LeftOutReason(const TListedDevice& device, const TFirmwareVersion& below)
{
    const std::optional<TFirmwareVersion> version = ParseFirmwareVersion(device.Firmware);
    if (!version)
        return QStringLiteral("Left out: its firmware is unknown, so its type is too; %1 is "
                              "firmware for type %2.")
            .arg(VersionText(below))
            .arg(below.front());
    return QStringLiteral("Left out: its firmware %1 is of type %2; %3 is firmware for type %4.")
        .arg(device.Firmware)
        .arg(version->front())
        .arg(VersionText(below))
        .arg(below.front());
}

} // namespace

QStringList DeviceRowTexts(const TXPortdef& entry)
{
    return {entry.IP, entry.MAC, entry.Firmware, entry.DeviceType, entry.Description};
}

int CompareDeviceRows(const QStringList& row1, const QStringList& row2, int column, bool descending)
{
    const int result = CompareText(row1.at(column), row2.at(column));
    return descending ? -result : result;
}

QList<int> SortedRowOrder(const QList<QStringList>& rows,
                          const std::function<int(const QStringList&, const QStringList&)>& compare)
{
    QList<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return compare(rows.at(a), rows.at(b)) < 0; });
    return order;
}

QList<std::pair<QString, QJsonValue>> DeviceFields(const TXPortdef& entry)
{
    return {{QStringLiteral("ip"), entry.IP},
            {QStringLiteral("mac"), Known(entry.MAC)},
            {QStringLiteral("firmware"), Known(entry.Firmware)},
            {QStringLiteral("type"), Known(entry.DeviceType)},
            {QStringLiteral("description"), Known(entry.Description)},
            {QStringLiteral("reply_hex"), entry.ReplyHex},
            {QStringLiteral("adapter"), entry.Adapter.Name},
            {QStringLiteral("adapter_address"), entry.Adapter.AddressWithPrefix()},
            {QStringLiteral("in_adapter_subnet"), InAdapterSubnet(entry)},
            {QStringLiteral("found_by"), FoundByName(entry.FoundBy)},
            {QStringLiteral("shared_address"), entry.SharedBy > 1}};
}

QJsonArray DevicesJson(const QList<TXPortdef>& entries)
{
    QJsonArray devices;
    for (const TXPortdef& entry : entries) {
        QJsonObject object;
        // QJsonObject sorts its keys, so the column order of DeviceFields is not kept in the JSON.
        for (const auto& [name, value] : DeviceFields(entry))
            object.insert(name, value);
        devices.append(object);
    }
    return devices;
}

QString DevicesCsv(const QList<TXPortdef>& entries)
{
    // Starts with one empty row for the header, filled from a default entry, so the names appear
    // even when there are no devices.
    QList<QStringList> rows{{}};
    for (const auto& field : DeviceFields(TXPortdef()))
        rows.first().append(field.first);
    for (const TXPortdef& entry : entries) {
        QStringList row;
        for (const auto& field : DeviceFields(entry))
            row.append(CellText(field.second));
        rows.append(row);
    }
    return CsvText(rows);
}

// Unlike the CSV, this keeps the NotAvailable text in the cells, since DeviceRowTexts passes the
// entry's texts on unchanged.
QString DevicesTabText(const QList<TXPortdef>& entries)
{
    QList<QStringList> rows{DeviceColumnCaptions};
    for (const TXPortdef& entry : entries)
        rows.append(DeviceRowTexts(entry));
    return CsvText(rows, QLatin1Char('\t'));
}

// Gives a freshly found device the form it would have if read back from a list, with empty text
// for what is unknown, so the same filter serves both.
TListedDevice ListedDevice(const TXPortdef& entry)
{
    const auto known = [](const QString& text) { return text == NotAvailable ? QString() : text; };
    return {entry.IP, known(entry.MAC), known(entry.DeviceType), known(entry.Firmware)};
}

QList<TListedDevice> ReadDeviceList(const QString& path)
{
    return ParseDeviceList(ReadInputFile(path), path);
}

QList<TListedDevice> ParseDeviceList(const QByteArray& bytes, const QString& name)
{
    const QList<TListedDevice> devices = ParseAnyDeviceList(bytes, name);
    // A roll-out from an empty list is a slip: a search that found nothing, a file cut short.
    if (devices.isEmpty())
        RefuseInputFile(name, QStringLiteral("no device line"));
    return devices;
}

std::optional<TFirmwareVersion> ParseFirmwareVersion(const QString& text)
{
    // At most nine digits a part keeps each within an int, as 999999999 is below 2147483647.
    // "1-4-5.03" gives {1, 4, 5, 3}.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,9})-(\\d{1,9})-(\\d{1,9})\\.(\\d{1,9})$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    return TFirmwareVersion{match.captured(1).toInt(), match.captured(2).toInt(),
                            match.captured(3).toInt(), match.captured(4).toInt()};
}

TFilterVerdict Judge(const TDeviceFilter& filter, const TListedDevice& device)
{
    if (!filter.Type.isEmpty() && device.Type.compare(filter.Type, Qt::CaseInsensitive) != 0)
        return TFilterVerdict::NotWanted;
    if (!filter.FirmwareBelow)
        return TFilterVerdict::Selected;
    const std::optional<TFirmwareVersion> version = ParseFirmwareVersion(device.Firmware);
    if (!version || version->front() != filter.FirmwareBelow->front())
        return TFilterVerdict::LeftOut;
    return *version < *filter.FirmwareBelow ? TFilterVerdict::Selected : TFilterVerdict::NotWanted;
}

TDeviceSelection SelectDevices(const QList<TListedDevice>& devices, const TDeviceFilter& filter)
{
    TDeviceSelection selection;
    QSet<QString> addresses;
    for (const TListedDevice& device : devices) {
        const QString address = DottedDecimalIP(device.IP);
        if (addresses.contains(address))
            continue;
        addresses.insert(address);
        ++selection.Listed;
        switch (Judge(filter, device)) {
        case TFilterVerdict::Selected:
            selection.Selected.append(device);
            break;
        case TFilterVerdict::LeftOut:
            selection.LeftOut.append({device, LeftOutReason(device, *filter.FirmwareBelow)});
            break;
        case TFilterVerdict::NotWanted:
            break;
        }
    }
    return selection;
}

QString FilterText(const TDeviceFilter& filter)
{
    QStringList parts;
    if (!filter.Type.isEmpty())
        parts.append(QStringLiteral("of type \"%1\"").arg(filter.Type));
    else if (filter.FirmwareBelow)
        parts.append(QStringLiteral("of type %1").arg(filter.FirmwareBelow->front()));
    if (filter.FirmwareBelow)
        parts.append(
            QStringLiteral("with firmware below %1").arg(VersionText(*filter.FirmwareBelow)));
    return parts.join(QLatin1Char(' '));
}

QString NoDeviceText(const TDeviceSelection& selection, const TDeviceFilter& filter, bool searched)
{
    const QString where = searched ? QStringLiteral("found") : QStringLiteral("listed");
    if (selection.Listed == 0 || filter.IsEmpty())
        return QStringLiteral("No device to serve: none was %1.").arg(where);
    return QStringLiteral("No device to serve: none of the %1 %2 %3 is %4.")
        .arg(selection.Listed)
        .arg(selection.Listed == 1 ? QStringLiteral("device") : QStringLiteral("devices"), where,
             FilterText(filter));
}

QString LeftOutText(const TDeviceSelection& selection, const TDeviceFilter& filter)
{
    if (selection.LeftOut.isEmpty())
        return QString();
    const bool one = selection.LeftOut.size() == 1;
    return QStringLiteral("%1 %2 left out: %3 is firmware for type %4, and %5 firmware is of "
                          "another type or unknown.")
        .arg(selection.LeftOut.size())
        .arg(one ? QStringLiteral("device") : QStringLiteral("devices"),
             VersionText(*filter.FirmwareBelow))
        .arg(filter.FirmwareBelow->front())
        .arg(one ? QStringLiteral("its") : QStringLiteral("their"));
}

void RequireKnownTypeName(const QString& name, const TTypeNames& typeNames,
                          const QList<TListedDevice>& listed)
{
    QStringList known(typeNames.cbegin(), typeNames.cend());
    for (const TListedDevice& device : listed) {
        if (!device.Type.isEmpty())
            known.append(device.Type);
    }
    for (const QString& type : std::as_const(known)) {
        if (type.compare(name, Qt::CaseInsensitive) == 0)
            return;
    }
    known.removeDuplicates();
    throw EUsageError(QStringLiteral("unknown device type: \"%1\" (known types: %2)")
                          .arg(name, known.join(QStringLiteral(", "))));
}
