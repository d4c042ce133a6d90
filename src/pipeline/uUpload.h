#pragma once

#include <QString>

#include <QStringList>

// The remote names under which the device's TFTP server takes a web file and a firmware image.
inline const QString WebRemoteName = QStringLiteral("WEB1");
inline const QString FirmwareRemoteName = QStringLiteral("X5");

struct TUploadTimings
{
    // A transfer may last its passes of PassMs each; its end is noticed as soon as it comes.
    quint32 PassMs = 1000;
    int WebPasses = 30;
    int FirmwarePasses = 20;
    // The restart begins when the device falls silent: two echo requests in a row unanswered,
    // looked for at most SilenceLimitMs after the transfer, SilencePauseMs after each answered
    // one. A restarting module has stopped answering within a second of taking the file.
    quint32 SilenceLimitMs = 6000;
    quint32 SilencePauseMs = 100;
    // The restart wait: RestartTries + 1 echo requests, then a pause for the device to settle.
    int RestartTries = 20;
    int EchoTimeoutMs = 500;
    quint32 EchoPauseMs = 500;
    quint32 RestartSettleMs = 8000;
    // The wait for the device's answer to the request for its MAC, before the transfer.
    int MACQueryMs = 500;
};

// Throws EUsageError naming the file when it cannot be sent: it is empty (a module takes an
// empty image as it takes any, and is left without one), or larger than TFTP carries.
void RequireUploadableFile(const QString& path);

enum class TUploadStatus
{
    Ok,
    TransferTimeout,
    RestartTimeout,
    Failure,
    TransferFailed,
    // An address or a file was not given; nothing was sent.
    NothingToSend,
    // The file cannot be sent (empty, or too large for TFTP); nothing was sent.
    Refused,
    // Told to stop before its end.
    Stopped,
    // An error of this computer's met on the way, not the device's.
    Error,
    // Left out of a run over several devices once too many had failed.
    NotStarted
};

// What an upload's status means for the operator. A device slow to come back still took the
// file; after a transfer time-out nobody can say.
enum class TUploadVerdict
{
    Succeeded,
    Failed,
    Uncertain
};

TUploadVerdict UploadVerdict(TUploadStatus status);

// The status after the restart wait, from the transfer's status and WaitForPingReply's result.
TUploadStatus StatusAfterRestart(TUploadStatus transfer, int pingResult);
// The memo lines that close a web upload's report, less the final empty line.
QStringList WebUploadStatusLines(TUploadStatus status);
// The word of Outcome that the history gives an upload that ended so.
QString UploadOutcomeWord(TUploadStatus status);
// The status in a few words, as a table of several devices shows it ("transfer time-out").
QString UploadStatusText(TUploadStatus status);
