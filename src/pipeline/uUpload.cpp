#include "pipeline/uUpload.h"

#include "pipeline/uTftpClient.h"
#include "settings/uHistoryWords.h"
#include "util/uErrors.h"

#include <QDir>
#include <QFileInfo>

void RequireUploadableFile(const QString& path)
{
    const QFileInfo file(path);
    const QString name = QDir::toNativeSeparators(path);
    if (file.isFile() && file.size() == 0)
        throw EUsageError(QStringLiteral("empty file, nothing to send: \"%1\"").arg(name));
    if (file.size() > TftpMaxFileSize)
        throw EUsageError(QStringLiteral("file too large for TFTP: \"%1\" holds %2 bytes, at "
                                         "most %3 can be sent")
                              .arg(name)
                              .arg(file.size())
                              .arg(TftpMaxFileSize));
}

TUploadStatus StatusAfterRestart(TUploadStatus transfer, int pingResult)
{
    // An answering device does not improve the status: TransferTimeout with result 0 stays
    // TransferTimeout and ends as Uncertain.
    if (pingResult == 0)
        return transfer;
    return pingResult == 1 ? TUploadStatus::RestartTimeout : TUploadStatus::Failure;
}

TUploadVerdict UploadVerdict(TUploadStatus status)
{
    switch (status) {
    case TUploadStatus::Ok:
    case TUploadStatus::RestartTimeout:
        return TUploadVerdict::Succeeded;
    case TUploadStatus::TransferTimeout:
        return TUploadVerdict::Uncertain;
    default:
        break;
    }
    return TUploadVerdict::Failed;
}

namespace {

QStringList WebUploadReasonLines(TUploadStatus status)
{
    switch (status) {
    case TUploadStatus::Ok:
        return {QStringLiteral("Device restart done.")};
    case TUploadStatus::TransferTimeout:
        return {QStringLiteral("Core web upload process timeout exceeded."),
                QStringLiteral("It is possible to writting process was successful. Please, check "
                               "your device web site, if upload was procceed correctly.")};
    case TUploadStatus::RestartTimeout:
        return {QStringLiteral("Device restart timeout elapsed."),
                QStringLiteral("It is possible you will not connect to device a few time."),
                QStringLiteral("Wait some seconds after next device connection.")};
    case TUploadStatus::Failure:
        return {QStringLiteral("Internal error.")};
    default:
        break;
    }
    return {};
}

} // namespace

QStringList WebUploadStatusLines(TUploadStatus status)
{
    QStringList lines = WebUploadReasonLines(status);
    switch (UploadVerdict(status)) {
    case TUploadVerdict::Succeeded:
        lines.append(QStringLiteral("Web upload successful."));
        break;
    case TUploadVerdict::Failed:
        lines.append(QStringLiteral("Web upload failed."));
        break;
    // Nothing to add, as the reason lines already ask the operator to check the device.
    case TUploadVerdict::Uncertain:
        break;
    }
    return lines;
}

QString UploadOutcomeWord(TUploadStatus status)
{
    if (status == TUploadStatus::NotStarted)
        return Outcome::NotStarted;
    if (status == TUploadStatus::Stopped)
        return Outcome::Interrupted;
    if (UploadVerdict(status) != TUploadVerdict::Succeeded)
        return Outcome::Failed;
    return status == TUploadStatus::RestartTimeout ? Outcome::RestartTimeout : Outcome::Ok;
}

QString UploadStatusText(TUploadStatus status)
{
    switch (status) {
    case TUploadStatus::Ok:
        return Outcome::Ok;
    case TUploadStatus::TransferTimeout:
        return QStringLiteral("transfer time-out");
    case TUploadStatus::RestartTimeout:
        return QStringLiteral("restart time-out");
    case TUploadStatus::Failure:
        return QStringLiteral("failure");
    case TUploadStatus::TransferFailed:
        return QStringLiteral("transfer failed");
    case TUploadStatus::NothingToSend:
        return QStringLiteral("nothing to send");
    case TUploadStatus::Refused:
        return QStringLiteral("refused");
    case TUploadStatus::Stopped:
        return InterruptedMessage;
    case TUploadStatus::Error:
        return QStringLiteral("error");
    case TUploadStatus::NotStarted:
        break;
    }
    return QStringLiteral("not started");
}
