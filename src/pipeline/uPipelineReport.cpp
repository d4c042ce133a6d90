#include "pipeline/uPipelineReport.h"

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
