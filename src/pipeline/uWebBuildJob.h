#pragma once

#include "pipeline/uPipelineReport.h"
#include "pipeline/uWebBuild.h"

#include <memory>
#include <optional>

class TCommandRunner;

struct TWebBuildRequest
{
    QString SourceFolder;
    // Where the backup files are deleted, when asked for.
    QString BakFolder;
    bool DeleteBak = false;
    bool RewriteLast = false;
};

// One web file build and every line of its report. The converter wait processes events.
class TWebBuildJob
{
public:
    TWebBuildJob(const QString& programFolder, const TWebBuildTimings& timings,
                 const TPipelineReport& report);
    ~TWebBuildJob();

    // The new web file's name relative to the program folder; empty when the build failed.
    // An unexpected error is reported as an internal error and thrown on.
    QString Run(const TWebBuildRequest& request);

private:
    QString Build(const TWebBuildRequest& request, const QString& rel);
    // Empty when the converter did its work, else why not; nothing when it was stopped on request.
    std::optional<QString> RunConverter(const QString& converterCommand, const QString& rel,
                                        const QString& webFileName);
    void AddFailure(const QString& reason);

    const QString m_programFolder;
    const TWebBuildTimings m_timings;
    const TPipelineReport m_report;
    std::unique_ptr<TCommandRunner> m_runner;
};
