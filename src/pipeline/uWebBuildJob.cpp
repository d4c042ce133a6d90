#include "pipeline/uWebBuildJob.h"

#include "pipeline/uCommandRunner.h"
#include "settings/uApplicationSpecifical.h"
#include "settings/uSettingsFile.h"
#include "util/uErrors.h"
#include "util/uMiscUtils.h"
#include "util/uWaits.h"

#include <QDir>

TWebBuildJob::TWebBuildJob(const QString& programFolder, const TWebBuildTimings& timings,
                           const TPipelineReport& report)
    : m_programFolder(programFolder), m_timings(timings),
      m_report(KeepingLastLine(TimingBoxes(report, m_boxSeconds), m_lastLine))
{
}

TWebBuildJob::~TWebBuildJob() = default;

TWebBuildResult TWebBuildJob::Run(const TWebBuildRequest& request)
{
    TWebBuildResult result;
    result.Started = QDateTime::currentDateTime();
    const TStopWatch watch;
    m_lastLine.clear();
    m_boxSeconds = 0;
    m_reason.clear();
    try {
        result.Status = Build(request, result.WebFile);
    } catch (const std::exception& error) {
        AddFailure(QStringLiteral("Internal error."), ErrorText(error));
        result.Status = TWebBuildStatus::Error;
    }
    result.Message = result.Status == TWebBuildStatus::Ok        ? m_lastLine
                     : result.Status == TWebBuildStatus::Stopped ? InterruptedMessage
                                                                 : OneLine(m_reason);
    // A failed build names no file, so an upload does not send it.
    if (result.Status != TWebBuildStatus::Ok)
        result.WebFile.clear();
    result.Seconds = watch.ElapsedSeconds() - m_boxSeconds;
    result.Record = Record(result);
    return result;
}

TOperationRecord TWebBuildJob::Record(const TWebBuildResult& result) const
{
    TOperationRecord record;
    record.Operation = Operation::Build;
    record.Started = result.Started;
    record.Seconds = result.Seconds;
    record.Outcome = result.Status == TWebBuildStatus::Ok        ? Outcome::Ok
                     : result.Status == TWebBuildStatus::Stopped ? Outcome::Interrupted
                                                                 : Outcome::Failed;
    record.Message = result.Message;
    if (!result.WebFile.isEmpty()) {
        record.File =
            QDir::toNativeSeparators(PathFromProgramFolder(m_programFolder, result.WebFile));
        record.Sha256 = FileSha256(record.File);
    }
    return record;
}

TWebBuildStatus TWebBuildJob::Build(const TWebBuildRequest& request, QString& name)
{
    m_report.Clear();
    m_report.Line(QStringLiteral("Creating web file..."));
    // A relative folder counts from the program folder, where the converter runs.
    TWebBuildRequest resolved = request;
    resolved.SourceFolder = PathFromProgramFolder(m_programFolder, request.SourceFolder);
    resolved.BakFolder = PathFromProgramFolder(m_programFolder, request.BakFolder);
    const QString problem = SourceFolderProblem(m_programFolder, resolved.SourceFolder);
    if (!problem.isEmpty()) {
        m_report.ErrorBox(problem);
        AddFailure(QString(), problem);
        return TWebBuildStatus::Failed;
    }
    return BuildFrom(resolved, RelativeToProgramFolder(m_programFolder, resolved.SourceFolder),
                     name);
}

void TWebBuildJob::AddFailure(const QString& line, const QString& reason)
{
    if (!line.isEmpty())
        m_report.Line(line);
    m_report.Line(QStringLiteral("Web file creating failed."));
    m_reason = reason;
}

TWebBuildStatus TWebBuildJob::BuildFrom(const TWebBuildRequest& request, const QString& rel,
                                        QString& name)
{
    const QString converterCommand =
        TSettingsFile::Load(SettingsFilePath(m_programFolder))
            .ReadString(QStringLiteral("Global"), QStringLiteral("Converter"), DefaultConverter);
    // A build that cannot run costs nothing: no backup deleted, no folder made.
    const QString notFound = ConverterNotFound(
        m_programFolder, ConverterCommand(m_programFolder, converterCommand).Program);
    if (!notFound.isEmpty()) {
        AddFailure(notFound, notFound);
        m_report.Line(QString());
        return TWebBuildStatus::Failed;
    }
    if (request.DeleteBak)
        DeleteBakFiles(request.BakFolder);
    QString error;
    name = MakeWebFileName(m_programFolder, rel, request.RewriteLast, &error);
    if (name.isEmpty()) {
        m_report.ErrorBox(error);
        AddFailure(QStringLiteral("Internal error."), error);
        return TWebBuildStatus::Failed;
    }
    const std::optional<QString> ended = RunConverter(converterCommand, rel, name);
    if (!ended)
        return TWebBuildStatus::Stopped;
    const QString& failure = *ended;
    if (failure.isEmpty())
        m_report.Line(QStringLiteral("Web file created successful."));
    else
        AddFailure(failure, failure);
    m_report.Line(QString());
    return failure.isEmpty() ? TWebBuildStatus::Ok : TWebBuildStatus::Failed;
}

std::optional<QString> TWebBuildJob::RunConverter(const QString& converterCommand,
                                                  const QString& rel, const QString& webFileName)
{
    const TProgramCall call = ConverterCall(m_programFolder, converterCommand, rel, webFileName);
    // Kept under its own type because ConverterFailure needs a TProcessRunner. m_runner owns the
    // object, so this pointer is dead after m_runner.reset().
    auto* converter = new TProcessRunner(call.Program, call.Arguments, m_programFolder);
    m_runner.reset(converter);
    converter->Start();
    const quint32 limitMs = m_timings.ConverterLimitMs;
    DelayPumping(limitMs, [&] { return !converter->IsRunning() || m_report.StopRequested(); });
    // Read once and before Stop, after which one could no longer tell whether the converter had
    // ended by itself.
    const bool stillRunning = converter->IsRunning();
    // A job told to stop ends its converter too, which is no time-out.
    const bool stopped = stillRunning && m_report.StopRequested();
    const bool timedOut = stillRunning && !stopped;
    // Called on every path, also for a converter that has already ended. The captured lines are
    // reported even after a stop or a time-out.
    converter->Stop();
    for (const QString& line : converter->CapturedLines())
        m_report.Line(line);
    if (stopped) {
        m_runner.reset();
        return std::nullopt;
    }
    // Judged before the reset below, since it questions the runner.
    const QString failure = ConverterFailure(*converter, timedOut, limitMs,
                                             PathFromProgramFolder(m_programFolder, webFileName));
    m_runner.reset();
    return failure;
}
