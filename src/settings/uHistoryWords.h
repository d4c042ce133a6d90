#pragma once

#include <QString>

// The words with which the history and the results (--json) name an operation and its outcome.
// Other programs read them, so a word never changes its meaning; a new one is a line here.
namespace Operation {
inline const QString Build = QStringLiteral("build");
inline const QString UploadWeb = QStringLiteral("upload-web");
inline const QString UploadFirmware = QStringLiteral("upload-fw");
inline const QString SetIP = QStringLiteral("set-ip");
} // namespace Operation

namespace Outcome {
inline const QString Ok = QStringLiteral("ok");
inline const QString Failed = QStringLiteral("failed");
// A web upload whose device was slow to come back; it counts as successful, as its memo says.
inline const QString RestartTimeout = QStringLiteral("restart_timeout");
// A device that a run over several left out once too many had failed.
inline const QString NotStarted = QStringLiteral("not_started");
} // namespace Outcome

// The message of an operation stopped on request before its end.
inline const QString InterruptedMessage = QStringLiteral("interrupted");
