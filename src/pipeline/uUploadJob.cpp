#include "pipeline/uUploadJob.h"

#include "device/uDeviceDiscovery.h"
#include "pipeline/uCommandRunner.h"
#include "pipeline/uWebBuild.h"
#include "util/uErrors.h"
#include "util/uMiscUtils.h"
#include "util/uWaits.h"

#include <QDir>

namespace {

const QString UnknownMACText = QStringLiteral("the history records it by its address alone");

// The socket layer reads "010" as octal; a dotted address counts in decimal, as IsValidIP reads
// it, so "192.168.001.010" reaches 192.168.1.10 and not 192.168.1.8. Host names pass unchanged.
QString DeviceAddress(const QString& ip)
{
    return IsValidIP(ip) ? DottedDecimalIP(ip) : ip;
}

TOperationRecord UploadRecord(const QString& programFolder, const TUploadRequest& request,
                              const TUploadResult& result)
{
    TOperationRecord record;
    record.IP = request.IP;
    record.MAC = result.MAC;
    record.Operation =
        request.Kind == TUploadKind::Web ? Operation::UploadWeb : Operation::UploadFirmware;
    record.File = QDir::toNativeSeparators(PathFromProgramFolder(programFolder, request.File));
    record.Sha256 = FileSha256(record.File);
    record.Started = result.Started;
    record.Seconds = result.Seconds;
    record.Outcome = UploadOutcomeWord(result.Status);
    record.Message = result.Message;
    if (record.MAC.isEmpty() && result.Started.isValid())
        record.Message += QStringLiteral(" (%1)").arg(UnknownMACText);
    return record;
}

} // namespace

bool TUploadResult::Succeeded() const
{
    return UploadVerdict(Status) == TUploadVerdict::Succeeded;
}

bool TUploadResult::Failed() const
{
    return Status != TUploadStatus::NotStarted && !Succeeded();
}

QString TUploadResult::Summary() const
{
    if (Status == TUploadStatus::NotStarted && !Message.isEmpty())
        return UploadStatusText(Status) + QStringLiteral(": ") + Message;
    if (Status == TUploadStatus::Error || Status == TUploadStatus::Refused)
        return UploadStatusText(Status) + QStringLiteral(": ") + Message;
    return UploadStatusText(Status);
}

TUploadResult UploadNotStarted(const QString& programFolder, const TUploadRequest& request)
{
    TUploadResult result;
    result.MAC = request.MAC;
    result.Record = UploadRecord(programFolder, request, result);
    return result;
}

TUploadResult UploadLeftOut(const QString& programFolder, const TUploadRequest& request,
                            const QString& reason)
{
    TUploadResult result;
    result.MAC = request.MAC;
    result.Message = reason;
    result.Record = UploadRecord(programFolder, request, result);
    return result;
}

TUploadJob::TUploadJob(const QString& programFolder, const TUploadTimings& timings,
                       const TPipelineReport& report)
    : m_programFolder(programFolder), m_timings(timings),
      m_report(KeepingLastLine(report, m_lastLine))
{
}

TUploadJob::~TUploadJob()
{
    // A firmware transfer still running after its passes goes on alone to its end, driven by this
    // thread's events, unless the job is told to stop; what it says now reaches nobody.
    if (m_runner)
        m_runner->disconnect(this);
    while (m_runner && m_runner->IsRunning()) {
        if (Stopping()) {
            m_runner->Stop();
            break;
        }
        DelayPumping(m_timings.PassMs, [this] { return !m_runner->IsRunning() || Stopping(); });
    }
}

bool TUploadJob::Stopping() const
{
    return m_report.StopRequested();
}

bool TUploadJob::StoppedOnRequest()
{
    if (!Stopping())
        return false;
    // The transfer ends with its report while the job still hears it.
    if (m_runner && m_runner->IsRunning())
        m_runner->Stop();
    return true;
}

TUploadResult TUploadJob::Run(const TUploadRequest& request)
{
    TUploadResult result;
    result.Started = QDateTime::currentDateTime();
    const TStopWatch watch;
    m_lastLine.clear();
    m_mac = request.MAC;
    try {
        result.Status =
            request.Kind == TUploadKind::Web ? UploadWeb(request) : UploadFirmware(request);
        result.Message = FailureText(result.Status);
    } catch (const EUsageError& error) {
        result.Status = TUploadStatus::Refused;
        result.Message = error.text();
    } catch (const std::exception& error) {
        result.Status = TUploadStatus::Error;
        result.Message = ErrorText(error);
    }
    result.Seconds = watch.ElapsedSeconds();
    result.MAC = m_mac;
    if (result.Status != TUploadStatus::NothingToSend && result.Status != TUploadStatus::Refused)
        result.Record = UploadRecord(m_programFolder, request, result);
    return result;
}

void TUploadJob::IdentifyDevice(const TUploadRequest& request)
{
    try {
        RequireUploadableFile(PathFromProgramFolder(m_programFolder, request.File));
    } catch (const EUsageError& error) {
        m_report.Line(error.text());
        throw;
    }
    const QByteArray answered = AskMACAt(request.IP, m_timings.MACQueryMs);
    if (answered.isEmpty())
        return;
    const QString mac = MACText(answered, QLatin1Char('-'));
    // A list from an earlier search may name a device that has since left the address; another
    // device's image can ruin it.
    if (!m_mac.isEmpty() && ParseMAC(m_mac) != answered) {
        const QString refusal = QStringLiteral("The device at %1 answers with the MAC %2, not %3 "
                                               "as listed: nothing was sent.")
                                    .arg(DeviceAddress(request.IP), mac, m_mac);
        m_report.Line(refusal);
        throw EDovrelError(refusal);
    }
    m_mac = mac;
}

QString TUploadJob::FailureText(TUploadStatus status) const
{
    if (status == TUploadStatus::Stopped)
        return InterruptedMessage;
    if (status == TUploadStatus::NothingToSend ||
        UploadVerdict(status) == TUploadVerdict::Succeeded)
        return m_lastLine;
    QString text = UploadStatusText(status);
    if (status == TUploadStatus::TransferFailed && !m_runner->CapturedLines().isEmpty())
        text += QStringLiteral(": ") + m_runner->CapturedLines().constLast();
    return text;
}

TUploadStatus TUploadJob::UploadWeb(const TUploadRequest& request)
{
    const QString& ip = request.IP;
    const QString& file = request.File;
    if (!BeginReport(QStringLiteral("Web upload...   \\") + file,
                     {{ip, QStringLiteral("No IP adress selected.")},
                      {file, QStringLiteral("No input (web) file selected.")}}))
        return TUploadStatus::NothingToSend;
    m_report.Line(QStringLiteral("Device address: ") + DeviceAddress(ip));
    IdentifyDevice(request);
    const bool ended = RunTransfer(ip, file, WebRemoteName, m_timings.WebPasses);
    if (StoppedOnRequest())
        return TUploadStatus::Stopped;
    if (!ended) {
        m_runner->Stop();
    } else if (!m_runner->Succeeded()) {
        // Nothing reached the device, so there is no restart to wait for.
        m_report.Line(QStringLiteral("Web upload failed."));
        m_report.Line(QString());
        return TUploadStatus::TransferFailed;
    }
    m_report.Line(QStringLiteral("Device restart..."));
    const TUploadStatus status =
        WaitForRestart(ip, ended ? TUploadStatus::Ok : TUploadStatus::TransferTimeout);
    if (StoppedOnRequest())
        return TUploadStatus::Stopped;
    m_runner.reset();
    for (const QString& line : WebUploadStatusLines(status))
        m_report.Line(line);
    m_report.Line(QString());
    return status;
}

TUploadStatus TUploadJob::UploadFirmware(const TUploadRequest& request)
{
    const QString& ip = request.IP;
    const QString& file = request.File;
    if (!BeginReport(QStringLiteral("Firmware upload...   \\") + file,
                     {{file, QStringLiteral("No input (fw) file selected.")},
                      {ip, QStringLiteral("No IP address selected.")}}))
        return TUploadStatus::NothingToSend;
    m_report.Clear();
    IdentifyDevice(request);
    const bool ended = RunTransfer(ip, file, FirmwareRemoteName, m_timings.FirmwarePasses);
    if (StoppedOnRequest())
        return TUploadStatus::Stopped;
    if (!ended) {
        m_report.Line(QStringLiteral("Process failed?"));
        return TUploadStatus::TransferTimeout;
    }
    if (m_runner->Succeeded()) {
        m_report.Line(QStringLiteral("Firmware upload successful."));
        return TUploadStatus::Ok;
    }
    m_report.Line(QStringLiteral("Firmware upload failed."));
    return TUploadStatus::TransferFailed;
}

bool TUploadJob::BeginReport(const QString& heading,
                             const QList<std::pair<QString, QString>>& required)
{
    m_report.Clear();
    m_report.Line(heading);
    // Only the first empty text is reported, in the caller's order: with both empty, UploadWeb
    // names the address and UploadFirmware the file.
    for (const auto& [text, missing] : required) {
        if (text.isEmpty()) {
            m_report.Line(missing);
            return false;
        }
    }
    return true;
}

bool TUploadJob::RunTransfer(const QString& ip, const QString& file, const QString& remoteName,
                             int passes)
{
    m_runner = std::make_unique<TTftpRunner>(
        DeviceAddress(ip), PathFromProgramFolder(m_programFolder, file), remoteName);
    // Cleared, and the signals connected, before Start, so that a transfer ending at once is still
    // noticed.
    m_processDone = false;
    // The job is the receiver, so a runner that outlives it reports to nobody.
    connect(m_runner.get(), &TCommandRunner::OnTerminated, this, &TUploadJob::ProcessTerminated);
    connect(m_runner.get(), &TCommandRunner::Progress, this, [this](qint64 sent, qint64 total) {
        // The maximum is kept at 1 or more, so an unknown or empty size does not give the bar a
        // zero range.
        m_report.Progress(sent, qMax<qint64>(total, 1), QStringLiteral("%v of %m bytes"));
    });
    m_runner->Start();
    // The passes are the upper limit; the transfer's end is noticed as soon as it comes.
    for (int pass = 0; !m_processDone && pass < passes && !Stopping(); ++pass)
        DelayPumping(m_timings.PassMs, [this] { return m_processDone || Stopping(); });
    // False means that the limit passed or a stop was requested. With the default timings the
    // limit is 30 x 1000 ms = 30 s for a web file and 20 s for firmware.
    return m_processDone;
}

int TUploadJob::WaitForSilence(const QString& address)
{
    const quint32 limitMs = m_timings.SilenceLimitMs;
    const TStopWatch watch;
    TPingWaitOptions options;
    options.ReplyTimeoutMs = m_timings.EchoTimeoutMs;
    options.PauseMs = m_timings.SilencePauseMs;
    options.OnAttempt = [&](int) {
        // The time is capped at the limit, so a last attempt at 6100 ms shows 6000 of 6000.
        m_report.Progress(qMin<qint64>(qint64(watch.ElapsedSeconds() * 1000), limitMs),
                          qMax<qint64>(limitMs, 1),
                          QStringLiteral("Waiting for the device to restart"));
    };
    options.StopEarly = [this] { return Stopping(); };
    QString error;
    // The result is 0 when two echoes in a row stayed unanswered, 1 when the device still answered
    // at the limit, and negative when the wait failed.
    const int silence = WaitForEchoSilence(address, 2, limitMs, options, &error);
    if (silence < 0)
        m_report.Line(error);
    if (silence == 1)
        m_report.Line(QStringLiteral("The device still answered %1 s after the transfer: its "
                                     "restart was not seen.")
                          .arg(QString::number(limitMs / 1000.0)));
    return silence;
}

// Silence is awaited before any reply counts, because a device that has not yet begun its restart
// would answer at once and seem to be back. When no silence was seen the ping wait still runs,
// only with other texts on the bar.
TUploadStatus TUploadJob::WaitForRestart(const QString& ip, TUploadStatus transfer)
{
    const QString address = DeviceAddress(ip);
    const int silence = WaitForSilence(address);
    // The -1 becomes Failure, whatever the transfer's status was.
    if (silence < 0)
        return StatusAfterRestart(transfer, -1);
    // The bar names a restart only where one was seen.
    const bool restarting = silence == 0;
    const int tries = m_timings.RestartTries;
    TPingWaitOptions options;
    options.ReplyTimeoutMs = m_timings.EchoTimeoutMs;
    options.PauseMs = m_timings.EchoPauseMs;
    options.OnAttempt = [this, tries, restarting](int attempt) {
        // The first request comes on top of the tries, so 20 tries read "of 21".
        m_report.Progress(attempt, tries + 1,
                          restarting ? QStringLiteral("Device restarting, attempt %v of %m")
                                     : QStringLiteral("Waiting for the device, attempt %v of %m"));
    };
    options.StopEarly = [this] { return Stopping(); };
    QString error;
    const int reply = WaitForPingReply(address, tries, options, &error);
    // Only a device that answered gets the settling pause; a wait that ran out goes straight to
    // its status.
    if (reply == 0)
        Settle(restarting ? QStringLiteral("Device back, %1 s to go")
                          : QStringLiteral("Device answered, %1 s to go"));
    if (reply < 0)
        m_report.Line(error);
    return StatusAfterRestart(transfer, reply);
}

void TUploadJob::Settle(const QString& format)
{
    const qint64 totalMs = m_timings.RestartSettleMs;
    const int totalSeconds = int((totalMs + 999) / 1000);
    const TStopWatch watch;
    int shown = -1;
    for (qint64 elapsedMs = 0; elapsedMs < totalMs && !Stopping();
         elapsedMs = qint64(watch.ElapsedSeconds() * 1000)) {
        // Counted up to the second, so the last second reads 1 until the pause is over.
        const qint64 leftMs = totalMs - elapsedMs;
        const int left = int((leftMs + 999) / 1000);
        if (left != shown) {
            shown = left;
            m_report.Progress(totalSeconds - left, totalSeconds, format.arg(left));
        }
        // Until the number shown changes.
        DelayPumping(quint32(leftMs - (left - 1) * 1000), [this] { return Stopping(); });
    }
}

void TUploadJob::ProcessTerminated(TCommandRunner* sender)
{
    // Another runner's end must not add its lines here or finish the wait for the current
    // transfer.
    if (sender != m_runner.get())
        return;
    for (const QString& line : m_runner->CapturedLines())
        m_report.Line(line);
    m_report.Line(QStringLiteral("Process done."));
    m_report.Line(QString());
    // Set last, so the captured lines stand in the report before the upload method adds its
    // result.
    m_processDone = true;
}
