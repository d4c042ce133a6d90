#pragma once

#include "pipeline/uPipelineReport.h"
#include "pipeline/uUpload.h"

#include <QObject>

#include <memory>
#include <optional>

class TCommandRunner;

// One upload to one device: the transfer, for a web file the restart wait, and every line of the
// report. The waits process events, so the job runs on a thread with an event loop, and one job
// at a time per thread: its waits nest in the thread's loop.
class TUploadJob : public QObject
{
public:
    // Relative file names count from programFolder. A transfer still running when the job is
    // released goes on alone.
    TUploadJob(const QString& programFolder, const TUploadTimings& timings,
               const TPipelineReport& report);
    ~TUploadJob() override;

    // ip is read once: the transfer and the restart wait go to the same device, whatever the
    // caller's field shows meanwhile. Nothing when a required text is empty or the job was told
    // to stop.
    std::optional<TUploadStatus> UploadWeb(const QString& ip, const QString& file);
    // Ok, TransferFailed or TransferTimeout; nothing as for UploadWeb.
    std::optional<TUploadStatus> UploadFirmware(const QString& ip, const QString& file);
    // The transfer of the last upload while the job holds it, else nullptr.
    const TCommandRunner* Transfer() const { return m_runner.get(); }

private:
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

    const QString m_programFolder;
    const TUploadTimings m_timings;
    const TPipelineReport m_report;
    std::unique_ptr<TCommandRunner> m_runner;
    bool m_processDone = false;
};
