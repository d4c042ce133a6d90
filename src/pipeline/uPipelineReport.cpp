#include "pipeline/uPipelineReport.h"

#include "util/uJobRunner.h"
#include "util/uWaits.h"

TPipelineReport KeepingLastLine(const TPipelineReport& report, QString& lastLine)
{
    TPipelineReport keeping = report;
    keeping.Line = [line = report.Line, &lastLine](const QString& text) {
        if (!text.isEmpty())
            lastLine = text;
        line(text);
    };
    return keeping;
}

TPipelineReport OnThreadOf(QObject* context, const TPipelineReport& report)
{
    TPipelineReport onThread = report;
    onThread.Line = QueuedOnThreadOf(context, report.Line);
    onThread.Clear = QueuedOnThreadOf(context, report.Clear);
    onThread.Progress = QueuedOnThreadOf(context, report.Progress);
    onThread.ErrorBox = AwaitedOnThreadOf(context, report.ErrorBox);
    return onThread;
}

TPipelineReport TimingBoxes(const TPipelineReport& report, double& boxSeconds)
{
    TPipelineReport timing = report;
    timing.ErrorBox = [box = report.ErrorBox, &boxSeconds](const QString& text) {
        const TStopWatch open;
        box(text);
        boxSeconds += open.ElapsedSeconds();
    };
    return timing;
}
