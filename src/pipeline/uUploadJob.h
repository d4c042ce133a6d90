#pragma once

#include "pipeline/uPipelineReport.h"
#include "pipeline/uUpload.h"
#include "settings/uHistory.h"

#include <QDateTime>
#include <QObject>

#include <memory>
#include <optional>

class TCommandRunner;

enum class TUploadKind
{
    Web,
    Firmware
};

struct TUploadRequest
{
    TUploadKind Kind = TUploadKind::Web;
    // Read once: the transfer and the restart wait go to this device, whatever the front end's
    // field shows meanwhile.
    QString IP;
    // A relative name counts from the program folder.
    QString File;
    // The device's MAC where the front end knows it. The job asks the device at IP for its MAC
    // before the transfer; a device that answers with another refuses the upload.
    QString MAC;
};

// All that a front end shows or records of one upload.
struct TUploadResult
{
    TUploadStatus Status = TUploadStatus::NotStarted;
    // The report's last word on the upload: the line that closed it, or why it failed.
    QString Message;
    QDateTime Started;
    double Seconds = 0;
    // As the device told it, else as the request gave it; empty when neither knew it.
    QString MAC;
    // The history's line; none when nothing was sent for want of an address or a file, or for
    // a file that cannot be sent.
    std::optional<TOperationRecord> Record;

    bool Succeeded() const;
    // Started and not succeeded: a device left out, or never started, has not failed.
    bool Failed() const;
    // The outcome in a few words, as a table of several devices shows it.
    QString Summary() const;
};

// The result of an upload that a run over several devices did not start.
TUploadResult UploadNotStarted(const QString& programFolder, const TUploadRequest& request);
// The same for a device that a filter left out, with why.
TUploadResult UploadLeftOut(const QString& programFolder, const TUploadRequest& request,
                            const QString& reason);

// One upload to one device: the transfer, for a web file the restart wait, and every line of the
// report. Its waits process the events of its thread, which drive the transfer, so one job at a
// time per thread; a window runs it on its runner.
class TUploadJob : public QObject
{
public:
    // Relative file names count from programFolder.
    TUploadJob(const QString& programFolder, const TUploadTimings& timings,
               const TPipelineReport& report);
    // A transfer still running (a firmware image after its passes) goes on to its end first,
    // unless the job is told to stop.
    ~TUploadJob() override;

    TUploadResult Run(const TUploadRequest& request);

private:
    TUploadStatus UploadWeb(const TUploadRequest& request);
    // Ok, TransferFailed or TransferTimeout, or as for UploadWeb.
    TUploadStatus UploadFirmware(const TUploadRequest& request);
    // Before anything is sent: refuses a file that cannot be sent (EUsageError), then asks the
    // device for its MAC and refuses a device that is not the one listed (EDovrelError).
    void IdentifyDevice(const TUploadRequest& request);
    // Opens the report; false, with the line that tells, when a required text is empty.
    bool BeginReport(const QString& heading, const QList<std::pair<QString, QString>>& required);
    bool RunTransfer(const QString& ip, const QString& file, const QString& remoteName, int passes);
    TUploadStatus WaitForRestart(const QString& ip, TUploadStatus transfer);
    // The restart's start, the device's silence: as WaitForEchoSilence, with the line that tells
    // when the wait cannot go on or the device never fell silent.
    int WaitForSilence(const QString& address);
    // The pause after the device answered, counted down on the progress bar in format (%1 the
    // seconds left).
    void Settle(const QString& format);
    void ProcessTerminated(TCommandRunner* sender);
    bool Stopping() const;
    // True when told to stop; a transfer still running is stopped then.
    bool StoppedOnRequest();
    // Why the upload failed, in the words of a table of several devices, with the transfer's own
    // last word when the transfer is what failed ("No answer from ...").
    QString FailureText(TUploadStatus status) const;

    const QString m_programFolder;
    const TUploadTimings m_timings;
    QString m_lastLine;
    const TPipelineReport m_report;
    std::unique_ptr<TCommandRunner> m_runner;
    bool m_processDone = false;
    QString m_mac;
};
