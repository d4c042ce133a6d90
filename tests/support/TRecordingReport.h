#pragma once

#include "pipeline/uPipelineReport.h"

#include <QStringList>

// A pipeline job's report that keeps what the job told it: its lines, the texts of its error
// boxes and the formats of its progress in the order shown. Once StopAt has been told as a line,
// the job is asked to stop; empty, never.
struct TRecordingReport
{
    QStringList Lines;
    QStringList ErrorBoxes;
    QStringList Phases;
    QString StopAt;
    bool Stopping = false;

    TPipelineReport Report()
    {
        TPipelineReport report;
        report.Line = [this](const QString& line) {
            Lines.append(line);
            Stopping = Stopping || (!StopAt.isEmpty() && line == StopAt);
        };
        report.Clear = [this] { Lines.clear(); };
        report.Progress = [this](qint64, qint64, const QString& format) {
            if (!format.isEmpty() && (Phases.isEmpty() || Phases.last() != format))
                Phases.append(format);
        };
        report.ErrorBox = [this](const QString& text) { ErrorBoxes.append(text); };
        report.StopRequested = [this] { return Stopping; };
        return report;
    }
};
