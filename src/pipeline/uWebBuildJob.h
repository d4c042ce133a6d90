#pragma once

#include "pipeline/uPipelineReport.h"
#include "pipeline/uWebBuild.h"
#include "settings/uHistory.h"

#include <QDateTime>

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

enum class TWebBuildStatus
{
    Ok,
    Failed,
    // Told to stop before its end; its converter was ended.
    Stopped,
    // An unexpected error, reported as an internal error; Message holds its text for the error
    // box.
    Error
};

// All that a front end shows or records of one build.
struct TWebBuildResult
{
    TWebBuildStatus Status = TWebBuildStatus::Failed;
    // The new web file's name relative to the program folder, once built.
    QString WebFile;
    // The report's last word on the build: its success line, or why it failed.
    QString Message;
    QDateTime Started;
    double Seconds = 0;
    TOperationRecord Record;
};

// One web file build and every line of its report. The converter wait processes events.
class TWebBuildJob
{
public:
    TWebBuildJob(const QString& programFolder, const TWebBuildTimings& timings,
                 const TPipelineReport& report);
    ~TWebBuildJob();

    TWebBuildResult Run(const TWebBuildRequest& request);

private:
    TWebBuildStatus Build(const TWebBuildRequest& request, QString& name);
    TWebBuildStatus BuildFrom(const TWebBuildRequest& request, const QString& rel, QString& name);
    // Empty when the converter did its work, else why not; nothing when it was stopped on request.
    std::optional<QString> RunConverter(const QString& converterCommand, const QString& rel,
                                        const QString& webFileName);
    // The memo's closing lines of a failed build, after line when there is one; reason is the
    // result's message.
    void AddFailure(const QString& line, const QString& reason);

    TOperationRecord Record(const TWebBuildResult& result) const;

    const QString m_programFolder;
    const TWebBuildTimings m_timings;
    QString m_lastLine;
    // The seconds of the run's error boxes, which its duration leaves out.
    double m_boxSeconds = 0;
    QString m_reason;
    const TPipelineReport m_report;
    std::unique_ptr<TCommandRunner> m_runner;
};
