#include "cli/uCliResults.h"

#include "cli/uConsole.h"

#include <QJsonArray>
#include <QJsonDocument>

// A failed append only prints a warning, so it does not change the command's result. UploadAll
// calls this from several upload threads with one history and one console.
void Remember(THistory& history, const TOperationRecord& record, TConsole& console)
{
    if (const std::optional<QString> warning = history.Append(record))
        console.Error(*warning);
}

QCommandLineOption JsonResultsOption()
{
    return QCommandLineOption(QStringLiteral("json"),
                              QStringLiteral("Print the results as JSON; the report then goes to "
                                             "standard error."));
}

void PrintResults(const QList<TOperationRecord>& records, TConsole& console)
{
    QJsonArray array;
    for (const TOperationRecord& record : records)
        array.append(RecordJson(record));
    console.Result(QJsonDocument(array).toJson());
}

std::optional<double> SummaryTime(const QDateTime& started, double seconds)
{
    return started.isValid() ? std::optional<double>(seconds) : std::nullopt;
}

void PrintSummary(const QList<TSummaryRow>& rows, TConsole& console)
{
    qsizetype width = QStringLiteral("Device").size();
    for (const TSummaryRow& row : rows)
        width = qMax(width, row.Device.size());
    console.Line(QStringLiteral("Device").leftJustified(width) +
                 QStringLiteral("  Time    Outcome"));
    for (const TSummaryRow& row : rows) {
        // A device that was not started took no time: its column stays empty.
        const QString time = row.Seconds ? QStringLiteral("%1 s").arg(*row.Seconds, 5, 'f', 1)
                                         : QString(7, QLatin1Char(' '));
        console.Line(row.Device.leftJustified(width) + QStringLiteral("  ") + time +
                     QStringLiteral("  ") + row.Outcome);
    }
}
