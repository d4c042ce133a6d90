#include "cli/uCliPipeline.h"

#include "cli/uCliCommand.h"
#include "cli/uConsole.h"
#include "pipeline/uCommandRunner.h"
#include "pipeline/uUploadJob.h"
#include "pipeline/uWebBuildJob.h"
#include "settings/uApplicationSpecifical.h"
#include "util/uErrors.h"
#include "util/uTerminationRequest.h"
#include "util/uWaits.h"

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
// request, so jobs sharing one thread would wait for each other.
const int DefaultJobs = 8;

enum class TUploadKind
{
    Web,
    Firmware
};

struct TDeviceOutcome
{
    QString IP;
    std::optional<TUploadStatus> Status;
    QString Error;
    double Seconds = 0;
};

// A report into the console: memo lines on standard output, with the device's address before
// them when several devices share the output.
TPipelineReport ConsoleReport(TConsole& console, const QString& job, const QString& linePrefix)
{
    TPipelineReport report;
    report.Line = [&console, linePrefix](const QString& line) { console.Line(linePrefix + line); };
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
    return status && UploadVerdict(*status) == TUploadVerdict::Succeeded;
}

QString OutcomeText(const TDeviceOutcome& outcome)
{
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

TDeviceOutcome UploadOne(TUploadKind kind, const QString& programFolder, const QString& ip,
                         const QString& file, TConsole& console, bool several)
{
    TDeviceOutcome outcome;
    outcome.IP = ip;
    const TStopWatch watch;
    QString failure;
    try {
        // A firmware client still running after its passes goes on alone once the job ends, as
        // in the window.
        TUploadJob job(programFolder, TUploadTimings(),
                       ConsoleReport(console, several ? ip : QString(),
                                     several ? ip + QStringLiteral(": ") : QString()));
        outcome.Status =
            kind == TUploadKind::Web ? job.UploadWeb(ip, file) : job.UploadFirmware(ip, file);
        if (!Succeeded(outcome.Status))
            failure = FailureText(outcome, job.Transfer());
    } catch (const EDovrelError& error) {
        outcome.Error = failure = error.text();
    } catch (const std::exception& error) {
        outcome.Error = failure = QString::fromLocal8Bit(error.what());
    }
    console.Progress(several ? ip : QString(), QString());
    if (!failure.isEmpty())
        console.Error((several ? ip + QStringLiteral(": ") : QString()) + failure);
    outcome.Seconds = watch.ElapsedSeconds();
    return outcome;
}

// Runs the uploads, at most jobs at once, each on its own thread; the outcomes in address order.
QList<TDeviceOutcome> UploadAll(TUploadKind kind, const QStringList& ips, const QString& file,
                                int jobs, TConsole& console)
{
    const bool several = ips.size() > 1;
    // Qt fills its cache of the program's path on first use without a lock: asked for by
    // several threads at once, one of them can read a path that another is replacing.
    const QString programFolder = ProgramFolder();
    QList<TDeviceOutcome> outcomes(ips.size());
    // One release per finished upload; the threads are joined as they end.
    QSemaphore finished;
    std::vector<std::atomic_bool> done(size_t(ips.size()));
    QHash<int, QThread*> running;
    int next = 0;
    while (next < ips.size() || !running.isEmpty()) {
        while (next < ips.size() && running.size() < jobs) {
            const int index = next++;
            QThread* thread = QThread::create([&, index] {
                outcomes[index] =
                    UploadOne(kind, programFolder, ips.at(index), file, console, several);
                done[size_t(index)] = true;
                finished.release();
            });
            running.insert(index, thread);
            thread->start();
        }
        finished.acquire();
        for (const int index : running.keys()) {
            if (done[size_t(index)]) {
                QThread* thread = running.take(index);
                thread->wait();
                delete thread;
            }
        }
    }
    return outcomes;
}

void PrintSummary(const QList<TDeviceOutcome>& outcomes, TConsole& console)
{
    qsizetype width = QStringLiteral("Device").size();
    for (const TDeviceOutcome& outcome : outcomes)
        width = qMax(width, outcome.IP.size());
    console.Line(QStringLiteral("Device").leftJustified(width) +
                 QStringLiteral("  Time    Outcome"));
    for (const TDeviceOutcome& outcome : outcomes) {
        console.Line(outcome.IP.leftJustified(width) + QStringLiteral("  ") +
                     QStringLiteral("%1 s").arg(outcome.Seconds, 5, 'f', 1) + QStringLiteral("  ") +
                     OutcomeText(outcome));
    }
}

int RunUpload(TUploadKind kind, const QStringList& arguments, TConsole& console)
{
    QCommandLineParser parser;
    const QCommandLineOption ip(QStringLiteral("ip"),
                                QStringLiteral("The device's address; repeat for several."),
                                QStringLiteral("IP"));
    const QCommandLineOption jobs(
        QStringLiteral("jobs"),
        QStringLiteral("Devices served at once (default %1).").arg(DefaultJobs),
        QStringLiteral("N"), QString::number(DefaultJobs));
    parser.addOptions({ip, jobs});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 kind == TUploadKind::Web ? QStringLiteral("The web file.")
                                                          : QStringLiteral("The firmware image."));
    const QString description = kind == TUploadKind::Web
                                    ? QStringLiteral("Uploads a web file and waits for each "
                                                     "device's restart.")
                                    : QStringLiteral("Uploads a firmware image.");
    if (!ParseCommand(parser, arguments, description, 1, console))
        return ExitCode::Ok;

    const QStringList ips = parser.values(ip);
    if (ips.isEmpty())
        throw EUsageError(QStringLiteral("no device given: --ip IP is needed"));
    for (const QString& address : ips) {
        RequireIP(address);
        if (ips.count(address) > 1)
            throw EUsageError(QStringLiteral("device given twice: \"%1\"").arg(address));
    }
    bool number = false;
    const int jobCount = parser.value(jobs).toInt(&number);
    if (!number || jobCount < 1)
        throw EUsageError(QStringLiteral("invalid job count: \"%1\"").arg(parser.value(jobs)));
    if (parser.positionalArguments().isEmpty())
        throw EUsageError(QStringLiteral("no file given"));
    const QString file = ExistingFile(parser.positionalArguments().first());

    const QList<TDeviceOutcome> outcomes = UploadAll(kind, ips, file, jobCount, console);
    if (ips.size() > 1)
        PrintSummary(outcomes, console);
    for (const TDeviceOutcome& outcome : outcomes) {
        if (!outcome.Error.isEmpty() || !Succeeded(outcome.Status))
            return ExitCode::Failed;
    }
    return ExitCode::Ok;
}

} // namespace

int RunBuild(const QStringList& arguments, TConsole& console)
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
    parser.addOptions({source, rewrite, keepBak});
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
    TPipelineReport report = ConsoleReport(console, QString(), QString());
    // Standard output holds only the new file's path, for FILE=$(dovrel-cli build ...).
    report.Line = [&console](const QString& line) { console.Error(line); };
    report.StopRequested = [interrupted] { return *interrupted; };
    TWebBuildJob job(programFolder, TWebBuildTimings(), report);
    const QString name = job.Run(request);
    if (name.isEmpty()) {
        if (*interrupted)
            console.Error(QStringLiteral("dovrel-cli: interrupted"));
        return ExitCode::Failed;
    }
    console.Line(QDir::toNativeSeparators(PathFromProgramFolder(programFolder, name)));
    return ExitCode::Ok;
}

int RunUploadWeb(const QStringList& arguments, TConsole& console)
{
    return RunUpload(TUploadKind::Web, arguments, console);
}

int RunUploadFirmware(const QStringList& arguments, TConsole& console)
{
    return RunUpload(TUploadKind::Firmware, arguments, console);
}
