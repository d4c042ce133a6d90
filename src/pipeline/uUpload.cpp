#include "pipeline/uUpload.h"

TUploadStatus StatusAfterRestart(TUploadStatus transfer, int pingResult)
{
    if (pingResult == 0)
        return transfer;
    return pingResult == 1 ? TUploadStatus::RestartTimeout : TUploadStatus::Failure;
}

QStringList WebUploadStatusLines(TUploadStatus status)
{
    switch (status) {
    case TUploadStatus::Ok:
        return {QStringLiteral("Device restart done."), QStringLiteral("Web upload successful.")};
    case TUploadStatus::TransferTimeout:
        return {QStringLiteral("Core web upload process timeout exceeded."),
                QStringLiteral("It is possible to writting process was successful. Please, check "
                               "your device web site, if upload was procceed correctly.")};
    case TUploadStatus::RestartTimeout:
        return {QStringLiteral("Device restart timeout elapsed."),
                QStringLiteral("It is possible you will not connect to device a few time."),
                QStringLiteral("Wait some seconds after next device connection."),
                QStringLiteral("Web upload successful.")};
    case TUploadStatus::Failure:
        return {QStringLiteral("Internal error."), QStringLiteral("Web upload failed.")};
    case TUploadStatus::TransferFailed:
        return {QStringLiteral("Web upload failed.")};
    }
    return {};
}

bool UploadSucceeded(std::optional<TUploadStatus> status, bool web)
{
    return status &&
           (*status == TUploadStatus::Ok || (web && *status == TUploadStatus::RestartTimeout));
}

QString UploadOutcomeName(std::optional<TUploadStatus> status, bool web)
{
    if (!UploadSucceeded(status, web))
        return QStringLiteral("failed");
    return *status == TUploadStatus::RestartTimeout ? QStringLiteral("restart_timeout")
                                                    : QStringLiteral("ok");
}
