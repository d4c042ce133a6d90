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
// A device that a run over several left out: once too many had failed, after an interruption, or
// one that its filter's version does not fit.
inline const QString NotStarted = QStringLiteral("not_started");
// An address change sent without waiting for the device: whether it took the address is unknown.
inline const QString Sent = QStringLiteral("sent");
// An address change whose question was answered "No" (or not asked, on the command line); nothing
// was sent.
inline const QString Declined = QStringLiteral("declined");
// An operation stopped on request before its end.
inline const QString Interrupted = QStringLiteral("interrupted");
} // namespace Outcome

// The message of an operation stopped on request before its end.
inline const QString InterruptedMessage = QStringLiteral("interrupted");
