#include "cli/uCliFind.h"

#include "app/uApplicationSpecifical.h"
#include "cli/uCliCommand.h"
#include "cli/uConsole.h"
#include "device/uDeviceComm.h"
#include "device/uDeviceSearch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <numeric>

namespace {

const QStringList SortNames = {QStringLiteral("ip"), QStringLiteral("mac"),
                               QStringLiteral("firmware"), QStringLiteral("type"),
                               QStringLiteral("description")};
const QString ColumnGap = QStringLiteral("  ");

int SortColumnOf(const QString& name)
{
    const int column = int(SortNames.indexOf(name.toLower()));
    if (column < 0) {
        throw EUsageError(QStringLiteral("unknown sort column: \"%1\" (one of %2)")
                              .arg(name, SortNames.join(QStringLiteral(", "))));
    }
    return column;
}

QJsonArray DevicesAsJson(const QList<int>& entries)
{
    QJsonArray devices;
    for (int n : entries) {
        const TXPortdef& entry = DeviceTable[n];
        devices.append(QJsonObject{{QStringLiteral("ip"), entry.IP},
                                   {QStringLiteral("mac"), entry.MAC},
                                   {QStringLiteral("firmware"), entry.Firmware},
                                   {QStringLiteral("type"), entry.DeviceType},
                                   {QStringLiteral("description"), entry.Description},
                                   {QStringLiteral("reply_hex"), entry.ReplyHex}});
    }
    return devices;
}

} // namespace

QStringList DeviceTableLines(const QList<QStringList>& rows)
{
    QList<QStringList> lines = {DeviceColumnCaptions};
    lines.append(rows);
    QList<qsizetype> widths(DeviceColumnCaptions.size(), 0);
    for (const QStringList& line : lines) {
        for (int column = 0; column < line.size(); ++column)
            widths[column] = qMax(widths[column], line.at(column).size());
    }
    QStringList texts;
    for (const QStringList& line : lines) {
        QStringList cells;
        for (int column = 0; column < line.size(); ++column)
            cells.append(line.at(column).leftJustified(widths[column]));
        texts.append(cells.join(ColumnGap).trimmed());
    }
    return texts;
}

int RunFind(const QStringList& arguments, TConsole& console)
{
    QCommandLineParser parser;
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Print JSON."));
    const QCommandLineOption sort(
        QStringLiteral("sort"),
        QStringLiteral("Sort by COLUMN: ") + SortNames.join(QStringLiteral(", ")) +
            QStringLiteral(". Without it the devices stand in the order of their replies."),
        QStringLiteral("COLUMN"));
    const QCommandLineOption desc(QStringLiteral("desc"), QStringLiteral("Sort descending."));
    parser.addOptions({json, sort, desc});
    if (!ParseCommand(parser, arguments,
                      QStringLiteral("Finds the devices on the local network segment."), 0,
                      console))
        return ExitCode::Ok;
    if (parser.isSet(desc) && !parser.isSet(sort))
        throw EUsageError(QStringLiteral("--desc needs --sort"));
    const int sortColumn = parser.isSet(sort) ? SortColumnOf(parser.value(sort)) : -1;

    ReadApplicationSettings(ProgramFolder());
    SetDefaultTypeNames();
    LoadGlobalTypes();
    TXPort port;
    const int count = SearchDevices(port);

    QList<QStringList> rows;
    for (int n = 1; n <= count; ++n)
        rows.append(DeviceRowTexts(DeviceTable[n]));
    QList<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    if (sortColumn >= 0) {
        const bool descending = parser.isSet(desc);
        order = SortedRowOrder(rows, [&](const QStringList& row1, const QStringList& row2) {
            return CompareDeviceRows(row1, row2, sortColumn, descending);
        });
    }
    if (parser.isSet(json)) {
        QList<int> entries;
        for (int row : order)
            entries.append(row + 1);
        console.Line(QString::fromUtf8(QJsonDocument(DevicesAsJson(entries)).toJson()).trimmed());
        return ExitCode::Ok;
    }
    QList<QStringList> sorted;
    for (int row : order)
        sorted.append(rows.at(row));
    for (const QString& line : DeviceTableLines(sorted))
        console.Line(line);
    return ExitCode::Ok;
}
