#include "cli/uCliFind.h"

#include "cli/uCliCommand.h"
#include "cli/uConsole.h"
#include "device/uAdapters.h"
#include "device/uDeviceList.h"
#include "device/uDeviceSearchJob.h"
#include "device/uSearchReport.h"
#include "device/uSearchTargets.h"
#include "settings/uApplicationSpecifical.h"
#include "util/uErrors.h"
#include "util/uPlatform.h"

#include <QFile>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <numeric>
#include <optional>

namespace {

// A name's position here is the column number that CompareDeviceRows gets, so "firmware" sorts by
// column 2. The order must therefore stay that of the cells from DeviceRowTexts.
const QStringList SortNames = {QStringLiteral("ip"), QStringLiteral("mac"),
                               QStringLiteral("firmware"), QStringLiteral("type"),
                               QStringLiteral("description")};
const QString ColumnGap = QStringLiteral("  ");

int SortColumnOf(const QString& name)
{
    // Lower-casing lets "MAC" pass as "mac" and give 1; indexOf gives -1 for a name that is not in
    // the list, and that becomes the usage error.
    const int column = int(SortNames.indexOf(name.toLower()));
    if (column < 0) {
        throw EUsageError(QStringLiteral("unknown sort column: \"%1\" (one of %2)")
                              .arg(name, SortNames.join(QStringLiteral(", "))));
    }
    return column;
}

// Makes one object per list entry, so an adapter listed with two addresses gives two objects of
// the same name. An empty list gives an empty array.
QJsonArray AdaptersAsJson(const QList<TAdapter>& adapters)
{
    QJsonArray array;
    for (const TAdapter& adapter : adapters) {
        array.append(QJsonObject{{QStringLiteral("name"), adapter.Name},
                                 {QStringLiteral("address"), adapter.AddressWithPrefix()}});
    }
    return array;
}

void PrintJson(const QJsonArray& array, TConsole& console)
{
    console.Result(QJsonDocument(array).toJson());
}

QString ReadTargetsFile(const QString& fileName)
{
    QFile file(fileName);
    // Text mode turns CRLF line ends into single newlines, so files from Windows and from Unix
    // reach the parser alike.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw EUsageError(QStringLiteral("cannot read the targets file \"%1\": %2")
                              .arg(fileName, file.errorString()));
    return QString::fromUtf8(file.readAll());
}

bool Picks(const TAdapter& adapter, const QString& name)
{
    return adapter.Name == name || adapter.Address.toString() == name;
}

} // namespace

QList<TXPortdef> FoundDevices(const std::optional<QList<TAdapter>>& adapters,
                              const TSearchScope& scope, const QString& settingsFile,
                              TConsole& console)
{
    const TDeviceSearchJob job(settingsFile);
    const TDeviceSearchResult result = job.Run({scope, adapters, {}});
    if (result.End == TDeviceSearchResult::Failed)
        throw EDovrelError(result.Error);
    for (const QString& line : result.Failures + result.Notes)
        console.Error(line);
    if (result.Devices.isEmpty())
        console.Error(result.NoDevice.join(QLatin1Char(' ')));
    QList<TXPortdef> found;
    for (const TSearchedDevice& device : result.Devices)
        found.append(device.Entry);
    return found;
}

QList<TAdapter> PickAdapters(const QList<TAdapter>& all, const QStringList& names)
{
    // Every name is checked before anything is picked, so one mistyped name among good ones stops
    // the command instead of quietly narrowing the search.
    for (const QString& name : names) {
        if (std::none_of(all.cbegin(), all.cend(),
                         [&](const TAdapter& adapter) { return Picks(adapter, name); }))
            throw EUsageError(
                QStringLiteral("no such adapter: \"%1\" (dovrel-cli adapters lists them)")
                    .arg(name));
    }
    // Walking the adapters rather than the names adds an adapter once even if both its name and
    // its address were given. With no names at all nothing is picked, so callers must skip this
    // function when no --adapter is set.
    QList<TAdapter> picked;
    for (const TAdapter& adapter : all) {
        if (std::any_of(names.cbegin(), names.cend(),
                        [&](const QString& name) { return Picks(adapter, name); }))
            picked.append(adapter);
    }
    return picked;
}

QList<TSearchTarget> CommandTargets(const QStringList& targets, const QString& targetsFile)
{
    // Errors from parsing a target become usage errors with the same text, so a bad target is
    // reported like any other bad argument.
    try {
        QList<TSearchTarget> parsed;
        for (const QString& target : targets)
            parsed.append(ParseSearchTarget(target));
        if (!targetsFile.isEmpty())
            parsed.append(ParseTargetsFile(ReadTargetsFile(targetsFile), targetsFile));
        // The return value is dropped on purpose: the call is here for the errors it raises on the
        // combined list, which checking the targets one by one could not find.
        TargetAddresses(parsed);
        return parsed;
    } catch (const EDovrelError& error) {
        throw EUsageError(error.text());
    }
}

// Works in two passes, since a cell can be padded only when the widest cell of its column is
// known. With "eth0" and "wlan0" in the first column its width becomes 5, and "eth0" gets one
// blank before the gap.
QStringList AlignedLines(const QList<QStringList>& lines)
{
    QList<qsizetype> widths;
    for (const QStringList& line : lines) {
        // Lines may differ in length: the widths grow to the longest line so far, and a new column
        // starts at 0.
        widths.resize(qMax(widths.size(), line.size()), 0);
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

int RunFind(const QStringList& arguments, TConsole& console, TCliContext& context)
{
    QCommandLineParser parser;
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Print JSON."));
    const QCommandLineOption csv(QStringLiteral("csv"),
                                 QStringLiteral("Print CSV: the fields of --json, a header line "
                                                "first."));
    const QCommandLineOption sort(
        QStringLiteral("sort"),
        QStringLiteral("Sort by COLUMN: ") + SortNames.join(QStringLiteral(", ")) +
            QStringLiteral(". Without it the devices stand in the order of their replies."),
        QStringLiteral("COLUMN"));
    const QCommandLineOption desc(QStringLiteral("desc"), QStringLiteral("Sort descending."));
    const QCommandLineOption adapterOption(
        QStringLiteral("adapter"),
        QStringLiteral("Search only through adapter NAME, or through the adapter address NAME; "
                       "may be given several times. Without it every adapter is searched."),
        QStringLiteral("NAME"));
    const QCommandLineOption targetOption(
        QStringLiteral("target"),
        QStringLiteral("Send the discovery request also to TARGET, through the routing table, so "
                       "that devices behind a router answer: an address (10.2.0.20), a network "
                       "(10.2.0.0/24) or a range (10.2.0.10-10.2.0.60); may be given several "
                       "times. At most 4096 addresses in all, 2000 requests a second."),
        QStringLiteral("TARGET"));
    const QCommandLineOption targetsFileOption(
        QStringLiteral("targets-file"),
        QStringLiteral("Targets as for --target, one a line; \"#\" starts a comment."),
        QStringLiteral("FILE"));
    const QCommandLineOption noBroadcast(
        QStringLiteral("no-broadcast"),
        QStringLiteral("Leave out the broadcast: only the targets are asked."));
    parser.addOptions(
        {json, csv, sort, desc, adapterOption, targetOption, targetsFileOption, noBroadcast});
    if (!ParseCommand(parser, arguments,
                      QStringLiteral("Finds the devices on the networks of every adapter."), 0,
                      console))
        return ExitCode::Ok;
    if (parser.isSet(desc) && !parser.isSet(sort))
        throw EUsageError(QStringLiteral("--desc needs --sort"));
    if (parser.isSet(json) && parser.isSet(csv))
        throw EUsageError(QStringLiteral("--json or --csv, not both"));
    const int sortColumn = parser.isSet(sort) ? SortColumnOf(parser.value(sort)) : -1;
    const QList<TSearchTarget> targets = CommandTargets(
        parser.values(targetOption), Platform::ArgumentPath(parser.value(targetsFileOption)));
    if (parser.isSet(noBroadcast) && targets.isEmpty()) {
        if (parser.isSet(targetsFileOption))
            throw EUsageError(
                QStringLiteral("--no-broadcast: the targets file \"%1\" names no target")
                    .arg(parser.value(targetsFileOption)));
        throw EUsageError(QStringLiteral("--no-broadcast needs --target or --targets-file"));
    }
    // The adapters are this computer's, which the demo network does not have yet.
    if (context.CheckOnly())
        return ExitCode::Ok;
    const QList<TAdapter> all = SearchAdapters();
    std::optional<QList<TAdapter>> adapters;
    if (parser.isSet(adapterOption))
        adapters = PickAdapters(all, parser.values(adapterOption));

    const bool broadcast = !parser.isSet(noBroadcast);
    const QList<TXPortdef> found =
        FoundDevices(adapters, TSearchScope{broadcast, targets}, context.SettingsFile(), console);
    // The broadcast had nowhere to go: the search did not cover what it was asked to.
    const int exitCode = broadcast && all.isEmpty() ? ExitCode::Failed : ExitCode::Ok;

    QList<QStringList> rows;
    for (const TXPortdef& entry : found)
        rows.append(DeviceRowTexts(entry) << entry.Adapter.Name);
    QList<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    if (sortColumn >= 0) {
        const bool descending = parser.isSet(desc);
        order = SortedRowOrder(rows, [&](const QStringList& row1, const QStringList& row2) {
            return CompareDeviceRows(row1, row2, sortColumn, descending);
        });
    }
    QList<TXPortdef> sorted;
    for (int row : order)
        sorted.append(found.at(row));
    if (parser.isSet(json)) {
        PrintJson(DevicesJson(sorted), console);
        return exitCode;
    }
    if (parser.isSet(csv)) {
        console.Result(DevicesCsv(sorted).toUtf8());
        return exitCode;
    }
    QList<QStringList> lines = {DeviceColumnCaptions + QStringList{QStringLiteral("Adapter")}};
    for (int row : order)
        lines.append(rows.at(row));
    for (const QString& line : AlignedLines(lines))
        console.Line(line);
    return exitCode;
}

int RunAdapters(const QStringList& arguments, TConsole& console, TCliContext& context)
{
    QCommandLineParser parser;
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Print JSON."));
    parser.addOption(json);
    if (!ParseCommand(parser, arguments,
                      QStringLiteral("Lists the adapters that a device search goes through: "
                                     "every IPv4 address of every adapter that is up, can "
                                     "broadcast and is not loopback."),
                      0, console))
        return ExitCode::Ok;
    if (context.CheckOnly())
        return ExitCode::Ok;
    const QList<TAdapter> adapters = SearchAdapters();
    const int exitCode = adapters.isEmpty() ? ExitCode::Failed : ExitCode::Ok;
    if (parser.isSet(json)) {
        PrintJson(AdaptersAsJson(adapters), console);
        return exitCode;
    }
    if (adapters.isEmpty())
        console.Error(QStringLiteral("No adapter to search: %1.").arg(NoAdapterText));
    QList<QStringList> lines;
    for (const TAdapter& adapter : adapters)
        lines.append({adapter.Name, adapter.AddressWithPrefix()});
    for (const QString& line : AlignedLines(lines))
        console.Line(line);
    return exitCode;
}
