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

int LineAt(const QByteArray& bytes, qsizetype offset)
{
    return int(bytes.left(offset).count('\n')) + 1;
}

// The line on which each element of the outermost array begins.
QList<int> ArrayElementLines(const QByteArray& bytes)
{
    QList<int> lines;
    int depth = 0;
    bool inString = false;
    bool expectElement = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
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
        devices.append({RequireListedIP(object.value(QStringLiteral("ip")).toString(), name, line),
                        object.value(QStringLiteral("mac")).toString(),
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
                        record.Fields.value(mac), record.Fields.value(type),
                        record.Fields.value(firmware)});
    }
    return devices;
}

QString WithoutComment(const QString& line)
{
    return line.left(line.indexOf(QLatin1Char('#'))).trimmed();
}

QList<TListedDevice> ParseAddressList(const QStringList& lines, const QString& name)
{
    QList<TListedDevice> devices;
    for (int n = 0; n < lines.size(); ++n) {
        const QString text = WithoutComment(lines.at(n));
        if (!text.isEmpty())
            devices.append({RequireListedIP(text, name, n + 1), {}, {}, {}});
    }
    return devices;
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
        for (const auto& [name, value] : DeviceFields(entry))
            object.insert(name, value);
        devices.append(object);
    }
    return devices;
}

QString DevicesCsv(const QList<TXPortdef>& entries)
{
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

QString DevicesTabText(const QList<TXPortdef>& entries)
{
    QList<QStringList> rows{DeviceColumnCaptions};
    for (const TXPortdef& entry : entries)
        rows.append(DeviceRowTexts(entry));
    return CsvText(rows, QLatin1Char('\t'));
}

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
        break;
    }
    return ParseCsvList(text, name);
}

std::optional<TFirmwareVersion> ParseFirmwareVersion(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,9})-(\\d{1,9})-(\\d{1,9})\\.(\\d{1,9})$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    return TFirmwareVersion{match.captured(1).toInt(), match.captured(2).toInt(),
                            match.captured(3).toInt(), match.captured(4).toInt()};
}

bool Selects(const TDeviceFilter& filter, const TListedDevice& device)
{
    if (!filter.Type.isEmpty() && device.Type.compare(filter.Type, Qt::CaseInsensitive) != 0)
        return false;
    if (filter.FirmwareBelow) {
        const std::optional<TFirmwareVersion> version = ParseFirmwareVersion(device.Firmware);
        if (!version || !(*version < *filter.FirmwareBelow))
            return false;
    }
    return true;
}

QList<TListedDevice> SelectDevices(const QList<TListedDevice>& devices, const TDeviceFilter& filter)
{
    QList<TListedDevice> selected;
    QSet<QString> addresses;
    for (const TListedDevice& device : devices) {
        const QString address = DottedDecimalIP(device.IP);
        if (!Selects(filter, device) || addresses.contains(address))
            continue;
        addresses.insert(address);
        selected.append(device);
    }
    return selected;
}
