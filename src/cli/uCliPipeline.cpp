#include "cli/uCliPipeline.h"

#include "cli/uCliCommand.h"
#include "cli/uCliDevices.h"
#include "cli/uCliResults.h"
#include "cli/uConsole.h"
#include "pipeline/uUploadJob.h"
#include "pipeline/uWebBuildJob.h"
#include "settings/uApplicationFolders.h"
#include "settings/uApplicationSpecifical.h"
#include "util/uErrors.h"
#include "util/uJobRunner.h"
#include "util/uPlatform.h"
#include "util/uTerminationRequest.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace {

// Each device's upload runs on a thread of its own: the restart wait blocks in every echo
// request, so jobs sharing one thread would wait for each other. A transfer keeps one block of
// 512 bytes in flight and waits for its acknowledgement, so 32 at once put at most 16 KB on the
// wire; the restart waits, most of an upload's time, send small echo requests, a few a second
// each.
const int DefaultJobs = 32;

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

TUploadResult UploadOne(const TUploadRequest& request, const QString& programFolder,
                        TConsole& console, bool several)
{
    const QString& ip = request.IP;
    // A firmware client still running after its passes goes on alone once the job ends, as in
    // the window.
    TUploadJob job(programFolder, TUploadTimings(),
                   ConsoleReport(console, several ? ip : QString(),
                                 several ? ip + QStringLiteral(": ") : QString()));
    const TUploadResult result = job.Run(request);
    console.Progress(several ? ip : QString(), QString());
    if (!result.Succeeded())
        console.Error((several ? ip + QStringLiteral(": ") : QString()) + result.Message);
    return result;
}

// Runs the uploads, at most jobs at once, and none more once maxFail (above 0) have failed; each
// result goes into the history as its upload ends. The results in the order of the requests.
QList<TUploadResult> UploadAll(const QList<TUploadRequest>& requests, int jobs, int maxFail,
                               THistory& history, TConsole& console)
{
    const bool several = requests.size() > 1;
    // Qt fills its cache of the program's path on first use without a lock: asked for by
    // several threads at once, one of them can read a path that another is replacing.
    const QString programFolder = ProgramFolder();
    QList<TUploadResult> results;
    for (const TUploadRequest& request : requests)
        results.append(UploadNotStarted(programFolder, request));
    TJobRunner runner(jobs);
    qsizetype next = 0;
    int failed = 0;
    // A device is started once another has ended and its failure has been counted.
    std::function<void()> startNext = [&] {
        if (next == requests.size() || (maxFail > 0 && failed >= maxFail))
            return;
        const qsizetype index = next++;
        runner.Submit({[&, index] {
                           results[index] =
                               UploadOne(requests.at(index), programFolder, console, several);
                           Remember(history, *results.at(index).Record, console);
                       },
                       [&, index] {
                           if (!results.at(index).Succeeded())
                               ++failed;
                           startNext();
                       },
                       {}});
    };
    for (int started = 0; started < jobs; ++started)
        startNext();
    runner.WaitForAll();
    return results;
}

int RunUpload(TUploadKind kind, const QStringList& arguments, TConsole& console,
              TCliContext& context)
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
    const QCommandLineOption check = CheckOption();
    parser.addOptions({jobs, maxFail, json, check});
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
    const QString file = ExistingFile(Platform::ArgumentPath(parser.positionalArguments().first()));
    RequireUploadableFile(file);
    const TDeviceChoice choice = deviceOptions.Choose(parser, context.SettingsFile());
    if (context.CheckOnly())
        return ExitCode::Ok;
    if (parser.isSet(check))
        return Checked(console);
    console.SetResultsOnly(parser.isSet(json));
    const TDeviceSelection selection =
        TDeviceOptions::Select(choice, context.SettingsFile(), console);

    QList<TUploadRequest> requests;
    for (const TListedDevice& device : selection.Selected)
        requests.append({kind, device.IP, file, device.MAC});
    THistory history(context.Folders().DataFolder);
    QList<TUploadResult> results = UploadAll(requests, jobCount, failLimit, history, console);
    // The devices the version left out are told with the others, as not started and why.
    const QString programFolder = ProgramFolder();
    for (const TLeftOutDevice& left : selection.LeftOut)
        results.append(UploadLeftOut(programFolder, {kind, left.Device.IP, file, left.Device.MAC},
                                     left.Reason));
    QList<TSummaryRow> summary;
    QList<TOperationRecord> records;
    bool anyFailed = false;
    for (const TUploadResult& result : std::as_const(results)) {
        summary.append(
            {result.Record->IP, SummaryTime(result.Started, result.Seconds), result.Summary()});
        records.append(*result.Record);
        anyFailed = anyFailed || result.Failed();
    }
    if (results.size() > 1)
        PrintSummary(summary, console);
    if (parser.isSet(json))
        PrintResults(records, console);
    return anyFailed ? ExitCode::Failed : ExitCode::Ok;
}

} // namespace

int RunBuild(const QStringList& arguments, TConsole& console, TCliContext& context)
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
    request.SourceFolder =
        SourceFolderInside(programFolder, Platform::ArgumentPath(parser.value(source)));
    request.BakFolder = request.SourceFolder;
    request.DeleteBak = !parser.isSet(keepBak);
    request.RewriteLast = parser.isSet(rewrite);
    if (context.CheckOnly())
        return ExitCode::Ok;
    // Ctrl+C ends the build with its converter, which runs in a process group of its own.
    const auto interrupted = std::make_shared<bool>(false);
    OnTerminationRequest([interrupted] { *interrupted = true; });
    TPipelineReport report = ConsoleReport(console, QString(), QString());
    // Standard output holds only the new file's path, for FILE=$(dovrel-cli build ...).
    report.Line = [&console](const QString& line) { console.Error(line); };
    report.StopRequested = [interrupted] { return *interrupted; };
    const TWebBuildResult result =
        TWebBuildJob(programFolder, TWebBuildTimings(), report).Run(request);
    if (result.Status == TWebBuildStatus::Error)
        console.Error(result.Message);
    THistory history(context.Folders().DataFolder);
    Remember(history, result.Record, console);
    if (parser.isSet(json))
        PrintResults({result.Record}, console);
    if (result.Status == TWebBuildStatus::Stopped)
        console.Error(QStringLiteral("dovrel-cli: interrupted"));
    if (result.Status != TWebBuildStatus::Ok)
        return ExitCode::Failed;
    if (!parser.isSet(json))
        console.Line(result.Record.File);
    return ExitCode::Ok;
}

int RunUploadWeb(const QStringList& arguments, TConsole& console, TCliContext& context)
{
    return RunUpload(TUploadKind::Web, arguments, console, context);
}

int RunUploadFirmware(const QStringList& arguments, TConsole& console, TCliContext& context)
{
    return RunUpload(TUploadKind::Firmware, arguments, console, context);
}
