#pragma once

#include "settings/uHistory.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>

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
    double Seconds = 0;
    QString Outcome;
};

void PrintSummary(const QList<TSummaryRow>& rows, TConsole& console);
