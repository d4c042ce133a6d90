#include "cli/uCliPipeline.h"

#include "cli/uCliCommand.h"
#include "cli/uCliDevices.h"
#include "cli/uCliResults.h"
#include "cli/uConsole.h"
#include "pipeline/uCommandRunner.h"
#include "pipeline/uUploadJob.h"
#include "pipeline/uWebBuildJob.h"
#include "settings/uApplicationFolders.h"
#include "settings/uApplicationSpecifical.h"
#include "util/uErrors.h"
#include "util/uTerminationRequest.h"
#include "util/uWaits.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// Each device's upload runs on a thread of its own: the restart wait blocks in every echo
// request, so jobs sharing one thread would wait for each other. A transfer keeps one block of
// 512 bytes in flight and waits for its acknowledgement, so 32 at once put at most 16 KB on the
// wire; the restart waits, most of an upload's time, send small echo requests, a few a second
// each.
const int DefaultJobs = 32;

enum class TUploadKind
{
    Web,
    Firmware
};

struct TDeviceOutcome
{
    TListedDevice Device;
    bool Started = false;
    QDateTime Time;
    std::optional<TUploadStatus> Status;
    QString Error;
    double Seconds = 0;
    // The report's last line that said something, for the result's message.
    QString LastLine;
};

// What one upload is, whatever becomes of it.
struct TUploadRequest
{
    TUploadKind Kind;
    QString File;
    QString Sha256;
};

// A report into the console: memo lines on standard output, with the device's address before
// them when several devices share the output.
TPipelineReport ConsoleReport(TConsole& console, const QString& job, const QString& linePrefix,
                              QString* lastLine = nullptr)
{
    TPipelineReport report;
    report.Line = [&console, linePrefix, lastLine](const QString& line) {
        if (lastLine && !line.isEmpty())
            *lastLine = line;
        console.Line(linePrefix + line);
    };
    report.Clear = [] {};
    report.Progress = [&console, job](qint64 value, qint64 maximum, const QString& format) {
        console.Progress(job, ProgressText(value, maximum, format));
    };
    report.ErrorBox = [&console](const QString& text) { console.Error(text); };
    report.StopRequested = [] { return false; };
    return report;
}

QString ExistingFile(const QString& path)
{
    const QFileInfo file(path);
    if (file.isDir())
        throw EUsageError(QStringLiteral("a folder, not a file: \"%1\"").arg(path));
    if (!file.isFile() || !file.isReadable())
        throw EUsageError(QStringLiteral("no such file: \"%1\"").arg(path));
    return QDir::toNativeSeparators(file.absoluteFilePath());
}

// The folder a --source text names, read from the current folder as a shell user expects; it
// must lie inside the program folder, as for the window, once made absolute and free of links.
QString SourceFolderInside(const QString& programFolder, const QString& text)
{
    const QFileInfo folder(text);
    if (folder.isFile())
        throw EUsageError(QStringLiteral("a file, not a folder: \"%1\"").arg(text));
    if (!folder.isDir())
        throw EUsageError(QStringLiteral("no such folder: \"%1\"").arg(text));
    const QString path = folder.canonicalFilePath();
    if (RelativeToProgramFolder(programFolder, path).isEmpty()) {
        throw EUsageError(QStringLiteral("not a folder inside the program folder %1: \"%2\"")
                              .arg(QDir::toNativeSeparators(programFolder), text));
    }
    return QDir::toNativeSeparators(path);
}

bool Succeeded(const std::optional<TUploadStatus>& status)
{
    return UploadSucceeded(status);
}

QString OutcomeText(const TDeviceOutcome& outcome)
{
    if (!outcome.Started)
        return QStringLiteral("not started");
    if (!outcome.Error.isEmpty())
        return QStringLiteral("error: ") + outcome.Error;
    switch (outcome.Status.value_or(TUploadStatus::Failure)) {
    case TUploadStatus::Ok:
        return QStringLiteral("ok");
    case TUploadStatus::TransferTimeout:
        return QStringLiteral("transfer time-out");
    case TUploadStatus::RestartTimeout:
        return QStringLiteral("restart time-out");
    case TUploadStatus::Failure:
        return QStringLiteral("failure");
    case TUploadStatus::TransferFailed:
        return QStringLiteral("transfer failed");
    }
    return QString();
}

bool Failed(const TDeviceOutcome& outcome)
{
    return outcome.Started && (!outcome.Error.isEmpty() || !Succeeded(outcome.Status));
}

QString OperationName(TUploadKind kind)
{
    return kind == TUploadKind::Web ? QStringLiteral("upload-web") : QStringLiteral("upload-fw");
}

TOperationRecord UploadRecord(const TUploadRequest& request, const TDeviceOutcome& outcome)
{
    TOperationRecord record;
    record.IP = outcome.Device.IP;
    record.MAC = outcome.Device.MAC;
    record.Operation = OperationName(request.Kind);
    record.File = request.File;
    record.Sha256 = request.Sha256;
    record.Started = outcome.Time;
    record.Seconds = outcome.Seconds;
    if (!outcome.Started)
        record.Outcome = Outcome::NotStarted;
    else if (Failed(outcome))
        record.Outcome = Outcome::Failed;
    else
        record.Outcome = UploadOutcomeName(outcome.Status);
    record.Message = outcome.LastLine;
    return record;
}

// A failed upload on standard error too: its outcome, with the transfer's own last word when the
// transfer is what failed ("No answer from ...").
QString FailureText(const TDeviceOutcome& outcome, const TCommandRunner* transfer)
{
    QString text = OutcomeText(outcome);
    if (transfer && transfer->Terminated() && !transfer->Succeeded() &&
        !transfer->CapturedLines().isEmpty())
        text += QStringLiteral(": ") + transfer->CapturedLines().constLast();
    return text;
}

TDeviceOutcome UploadOne(const TUploadRequest& request, const QString& programFolder,
                         const TListedDevice& device, TConsole& console, bool several)
{
    const QString& ip = device.IP;
    TDeviceOutcome outcome;
    outcome.Device = device;
    outcome.Started = true;
    outcome.Time = QDateTime::currentDateTime();
    const TStopWatch watch;
    QString failure;
    try {
        // A firmware client still running after its passes goes on alone once the job ends, as
        // in the window.
        TUploadJob job(programFolder, TUploadTimings(),
                       ConsoleReport(console, several ? ip : QString(),
                                     several ? ip + QStringLiteral(": ") : QString(),
                                     &outcome.LastLine));
        outcome.Status = request.Kind == TUploadKind::Web ? job.UploadWeb(ip, request.File)
                                                          : job.UploadFirmware(ip, request.File);
        if (!Succeeded(outcome.Status))
            failure = FailureText(outcome, job.Transfer());
    } catch (const EDovrelError& error) {
        outcome.Error = failure = error.text();
    } catch (const std::exception& error) {
        outcome.Error = failure = QString::fromLocal8Bit(error.what());
    }
    console.Progress(several ? ip : QString(), QString());
    if (!failure.isEmpty()) {
        console.Error((several ? ip + QStringLiteral(": ") : QString()) + failure);
        outcome.LastLine = failure;
    }
    outcome.Seconds = watch.ElapsedSeconds();
    return outcome;
}

// Runs the uploads, at most jobs at once, each on its own thread, and none more once maxFail
// (above 0) have failed; each outcome goes into the history as its upload ends. The outcomes in
// the order of the devices.
QList<TDeviceOutcome> UploadAll(const TUploadRequest& request, const QList<TListedDevice>& devices,
                                int jobs, int maxFail, THistory& history, TConsole& console)
{
    const bool several = devices.size() > 1;
    // Qt fills its cache of the program's path on first use without a lock: asked for by
    // several threads at once, one of them can read a path that another is replacing.
    const QString programFolder = ProgramFolder();
    QList<TDeviceOutcome> outcomes(devices.size());
    for (int index = 0; index < devices.size(); ++index)
        outcomes[index].Device = devices.at(index);
    // One release per finished upload; the threads are joined as they end.
    QSemaphore finished;
    std::vector<std::atomic_bool> done(size_t(devices.size()));
    QHash<int, QThread*> running;
    int next = 0;
    int failed = 0;
    const auto stopped = [&] { return maxFail > 0 && failed >= maxFail; };
    while ((next < devices.size() && !stopped()) || !running.isEmpty()) {
        while (next < devices.size() && running.size() < jobs && !stopped()) {
            const int index = next++;
            QThread* thread = QThread::create([&, index] {
                outcomes[index] =
                    UploadOne(request, programFolder, devices.at(index), console, several);
                Remember(history, UploadRecord(request, outcomes.at(index)), console);
                done[size_t(index)] = true;
                finished.release();
            });
            running.insert(index, thread);
            thread->start();
        }
        if (running.isEmpty())
            break;
        finished.acquire();
        for (const int index : running.keys()) {
            if (done[size_t(index)]) {
                QThread* thread = running.take(index);
                thread->wait();
                delete thread;
                if (Failed(outcomes.at(index)))
                    ++failed;
            }
        }
    }
    return outcomes;
}

int RunUpload(TUploadKind kind, const QStringList& arguments, TConsole& console,
              const TApplicationFolders& folders)
{
    QCommandLineParser parser;
    const TDeviceOptions deviceOptions;
    deviceOptions.AddTo(parser);
    const QCommandLineOption jobs(
        QStringLiteral("jobs"),
        QStringLiteral("Devices served at once (default %1).").arg(DefaultJobs),
        QStringLiteral("N"), QString::number(DefaultJobs));
    const QCommandLineOption maxFail = MaxFailOption();
    const QCommandLineOption json = JsonResultsOption();
    parser.addOptions({jobs, maxFail, json});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 kind == TUploadKind::Web ? QStringLiteral("The web file.")
                                                          : QStringLiteral("The firmware image."));
    const QString description = kind == TUploadKind::Web
                                    ? QStringLiteral("Uploads a web file and waits for each "
                                                     "device's restart.")
                                    : QStringLiteral("Uploads a firmware image.");
    if (!ParseCommand(parser, arguments, description, 1, console))
        return ExitCode::Ok;

    bool number = false;
    const int jobCount = parser.value(jobs).toInt(&number);
    if (!number || jobCount < 1)
        throw EUsageError(QStringLiteral("invalid job count: \"%1\"").arg(parser.value(jobs)));
    const int failLimit = MaxFail(parser, maxFail);
    if (parser.positionalArguments().isEmpty())
        throw EUsageError(QStringLiteral("no file given"));
    const QString file = ExistingFile(parser.positionalArguments().first());
    console.SetResultsOnly(parser.isSet(json));
    const QList<TListedDevice> devices = deviceOptions.Devices(parser, console);

    THistory history(folders.DataFolder);
    const TUploadRequest request{kind, file, FileSha256(file)};
    const QList<TDeviceOutcome> outcomes =
        UploadAll(request, devices, jobCount, failLimit, history, console);
    QList<TSummaryRow> summary;
    QList<TOperationRecord> records;
    bool anyFailed = false;
    for (const TDeviceOutcome& outcome : outcomes) {
        summary.append({outcome.Device.IP, outcome.Seconds, OutcomeText(outcome)});
        records.append(UploadRecord(request, outcome));
        anyFailed = anyFailed || !outcome.Started || Failed(outcome);
    }
    if (devices.size() > 1)
        PrintSummary(summary, console);
    if (parser.isSet(json))
        PrintResults(records, console);
    return anyFailed ? ExitCode::Failed : ExitCode::Ok;
}

} // namespace

int RunBuild(const QStringList& arguments, TConsole& console, const TApplicationFolders& folders)
{
    QCommandLineParser parser;
    const QCommandLineOption source(QStringLiteral("source"),
                                    QStringLiteral("The folder of web pages, inside the program "
                                                   "folder."),
                                    QStringLiteral("DIR"));
    const QCommandLineOption rewrite(QStringLiteral("rewrite"),
                                     QStringLiteral("Rewrite the last version instead of making a "
                                                    "new one."));
    const QCommandLineOption keepBak(QStringLiteral("keep-bak"),
                                     QStringLiteral("Keep the *.bak files of the folder."));
    const QCommandLineOption json = JsonResultsOption();
    parser.addOptions({source, rewrite, keepBak, json});
    if (!ParseCommand(
            parser, arguments,
            QStringLiteral("Builds a web file from a folder of web pages and prints its path."), 0,
            console))
        return ExitCode::Ok;
    if (!parser.isSet(source))
        throw EUsageError(QStringLiteral("no source folder given: --source DIR is needed"));
    const QString programFolder = ProgramFolder();
    TWebBuildRequest request;
    request.SourceFolder = SourceFolderInside(programFolder, parser.value(source));
    request.BakFolder = request.SourceFolder;
    request.DeleteBak = !parser.isSet(keepBak);
    request.RewriteLast = parser.isSet(rewrite);
    // Ctrl+C ends the build with its converter, which runs in a process group of its own.
    const auto interrupted = std::make_shared<bool>(false);
    OnTerminationRequest([interrupted] { *interrupted = true; });
    TOperationRecord record;
    TPipelineReport report = ConsoleReport(console, QString(), QString());
    // Standard output holds only the new file's path, for FILE=$(dovrel-cli build ...).
    report.Line = [&console, &record](const QString& line) {
        if (!line.isEmpty())
            record.Message = line;
        console.Error(line);
    };
    report.StopRequested = [interrupted] { return *interrupted; };
    TWebBuildJob job(programFolder, TWebBuildTimings(), report);
    record.Operation = QStringLiteral("build");
    record.Started = QDateTime::currentDateTime();
    const TStopWatch watch;
    const QString name = job.Run(request);
    record.Seconds = watch.ElapsedSeconds();
    if (name.isEmpty()) {
        record.Outcome = Outcome::Failed;
        if (*interrupted)
            record.Message = QStringLiteral("interrupted");
    } else {
        record.Outcome = Outcome::Ok;
        record.File = QDir::toNativeSeparators(PathFromProgramFolder(programFolder, name));
        record.Sha256 = FileSha256(record.File);
    }
    THistory history(folders.DataFolder);
    Remember(history, record, console);
    if (parser.isSet(json))
        PrintResults({record}, console);
    if (name.isEmpty()) {
        if (*interrupted)
            console.Error(QStringLiteral("dovrel-cli: interrupted"));
        return ExitCode::Failed;
    }
    if (!parser.isSet(json))
        console.Line(record.File);
    return ExitCode::Ok;
}

int RunUploadWeb(const QStringList& arguments, TConsole& console,
                 const TApplicationFolders& folders)
{
    return RunUpload(TUploadKind::Web, arguments, console, folders);
}

int RunUploadFirmware(const QStringList& arguments, TConsole& console,
                      const TApplicationFolders& folders)
{
    return RunUpload(TUploadKind::Firmware, arguments, console, folders);
}
