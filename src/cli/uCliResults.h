#pragma once

#include "settings/uHistory.h"

#include <QCommandLineOption>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class TConsole;

// Appends the record to the history; a history that cannot be written is said once, on
// standard error, and the run goes on.
void Remember(THistory& history, const TOperationRecord& record, TConsole& console);

// --json: the results as JSON on standard output, the report on standard error.
QCommandLineOption JsonResultsOption();

// The records as one JSON array on standard output.
void PrintResults(const QList<TOperationRecord>& records, TConsole& console);

// One row of the table that ends a run over several devices.
struct TSummaryRow
{
    QString Device;
    // None for a device that was not started.
    std::optional<double> Seconds;
    QString Outcome;
};

void PrintSummary(const QList<TSummaryRow>& rows, TConsole& console);
// The time of a summary's row: none when the device was not started.
std::optional<double> SummaryTime(const QDateTime& started, double seconds);
