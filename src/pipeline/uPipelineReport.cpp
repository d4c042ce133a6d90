#include "pipeline/uPipelineReport.h"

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
