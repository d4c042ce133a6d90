/*
 * Pure functions that turn a transfer status and the restart wait's result into one final status,
 * then into a verdict, memo lines and an outcome name. UploadVerdict alone decides what counts as
 * success; the memo lines, UploadSucceeded and UploadOutcomeName go through it, so the three
 * cannot disagree.
 */
#include "pipeline/uUpload.h"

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
    case TUploadStatus::Failure:
    case TUploadStatus::TransferFailed:
        // Leaves the switch for the final return, so a value outside the enumeration counts as
        // Failed too.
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
    case TUploadStatus::TransferFailed:
        // No reason line of its own: the caller adds only "Web upload failed."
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

bool UploadSucceeded(std::optional<TUploadStatus> status)
{
    return status && UploadVerdict(*status) == TUploadVerdict::Succeeded;
}

QString UploadOutcomeName(std::optional<TUploadStatus> status)
{
    // Covers a missing status and the Uncertain verdict as well, so status holds a value below.
    if (!UploadSucceeded(status))
        return QStringLiteral("failed");
    return *status == TUploadStatus::RestartTimeout ? QStringLiteral("restart_timeout")
                                                    : QStringLiteral("ok");
}
