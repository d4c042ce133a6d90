#include "cli/uCliHistory.h"

#include "cli/uCliCommand.h"
#include "cli/uCliFind.h"
#include "cli/uCliResults.h"
#include "cli/uConsole.h"
#include "settings/uApplicationFolders.h"
#include "settings/uHistory.h"
#include "util/uErrors.h"

#include <QJsonArray>
#include <QJsonDocument>

int RunHistory(const QStringList& arguments, TConsole& console, TCliContext& context)
{
    QCommandLineParser parser;
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Print JSON, one object per line of the "
                                                 "history."));
    const QCommandLineOption ip(
        QStringLiteral("ip"),
        QStringLiteral("Only what was sent to the device at IP, or moved it from IP."),
        QStringLiteral("IP"));
    const QCommandLineOption mac(QStringLiteral("mac"),
                                 QStringLiteral("Only what was sent to the device with MAC."),
                                 QStringLiteral("MAC"));
    const QCommandLineOption since(
        QStringLiteral("since"),
        QStringLiteral("Only what began at DATE (2026-12-25, or 2026-12-25T08:00) or later."),
        QStringLiteral("DATE"));
    parser.addOptions({json, ip, mac, since});
    if (!ParseCommand(parser, arguments,
                      QStringLiteral("Prints the history of builds, uploads and address changes, "
                                     "oldest first."),
                      0, console))
        return ExitCode::Ok;
    THistoryFilter filter;
    if (parser.isSet(ip))
        filter.IP = RequireIP(parser.value(ip));
    if (parser.isSet(mac))
        filter.MAC = RequireMAC(parser.value(mac));
    if (parser.isSet(since)) {
        filter.Since = ParseSince(parser.value(since));
        if (!filter.Since)
            throw EUsageError(
                QStringLiteral("invalid date: \"%1\" (as 2026-12-25)").arg(parser.value(since)));
    }
    if (context.CheckOnly())
        return ExitCode::Ok;
    QList<TOperationRecord> records;
    for (const TOperationRecord& record : THistory(context.Folders().DataFolder).Read()) {
        if (Selects(filter, record))
            records.append(record);
    }
    if (parser.isSet(json)) {
        PrintResults(records, console);
        return ExitCode::Ok;
    }
    QList<QStringList> lines{HistoryColumnCaptions};
    for (const TOperationRecord& record : records)
        lines.append(HistoryRowTexts(record));
    for (const QString& line : AlignedLines(lines))
        console.Line(line);
    return ExitCode::Ok;
}
