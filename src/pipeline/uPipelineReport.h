#pragma once

#include <QString>
#include <QtGlobal>

class QObject;

#include <functional>

// Where a pipeline job reports: the window's memo and progress bar, or a terminal. Every member
// must be set.
struct TPipelineReport
{
    // One memo line.
    std::function<void(const QString& line)> Line;
    // The memo starts afresh.
    std::function<void()> Clear;
    // How far a long step has come; format holds %v for value and %m for maximum.
    std::function<void(qint64 value, qint64 maximum, const QString& format)> Progress;
    // What the operator must acknowledge before the job goes on.
    std::function<void(const QString& text)> ErrorBox;
    // Asked during every wait; a job told to stop ends at its next step without closing lines.
    std::function<bool()> StopRequested;
};

// The same report, keeping the last line that said something in lastLine: the report's last word
// on the job, for its result.
TPipelineReport KeepingLastLine(const TPipelineReport& report, QString& lastLine);

// A report whose members, called on a runner's thread, run on context's thread: the lines and the
// progress queued in their order, the error box waited for. StopRequested is called where it is
// asked, so it must be safe from any thread.
TPipelineReport OnThreadOf(QObject* context, const TPipelineReport& report);

// The same report, its error boxes adding the seconds they stay open to boxSeconds: the
// operator's time, which a job's duration leaves out.
TPipelineReport TimingBoxes(const TPipelineReport& report, double& boxSeconds);
