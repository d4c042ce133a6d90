#pragma once

#include "settings/uHistoryWords.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

// What became of one build, upload or address change: a result line for programs and a line of
// the history file alike. Empty texts are unknown.
struct TOperationRecord
{
    QString IP;
    QString MAC;
    // A word of Operation, and one of Outcome.
    QString Operation;
    QString File;
    QString Sha256;
    QDateTime Started;
    double Seconds = 0;
    QString Outcome;
    QString Message;
    // The address a set-ip moved the device from, when known.
    QString OldIP{};
};

// Unknown fields are null.
QJsonObject RecordJson(const TOperationRecord& record);
// Nothing for an object without a start time and an operation.
std::optional<TOperationRecord> RecordFromJson(const QJsonObject& object);
// "2026-12-25T15:09:46+01:00"
QString IsoTime(const QDateTime& time);
// The file's SHA-256 in lower-case hexadecimal; empty when it cannot be read.
QString FileSha256(const QString& path);

// Which lines of the history to show; empty or nothing shows every line.
struct THistoryFilter
{
    // The device's address, or the one a move took it from.
    QString IP;
    QString MAC;
    std::optional<QDateTime> Since;
};

bool Selects(const THistoryFilter& filter, const TOperationRecord& record);
// A date (the day's start, local time) or a date and time in ISO 8601; nothing for anything else.
std::optional<QDateTime> ParseSince(const QString& text);

// The history's table, in the window and on the command line alike; unknowns read "N/A".
extern const QStringList HistoryColumnCaptions;
QStringList HistoryRowTexts(const TOperationRecord& record);

// history.jsonl in a folder: one JSON line per operation, appended whole even while another
// process appends, renamed to history.1.jsonl when it reaches RotateBytes.
class THistory
{
public:
    static constexpr qint64 RotateBytes = 10 * 1024 * 1024;

    explicit THistory(const QString& folder);

    // The line with the program's version. A history that cannot be written never stops an
    // operation: the text that says so comes back the first time only.
    std::optional<QString> Append(const TOperationRecord& record);
    // The older file's lines, then the newer's, in the order they were written; lines that are
    // no record are passed over.
    QList<TOperationRecord> Read() const;

    QString FilePath() const;

private:
    bool Write(const QByteArray& line);
    void RotateWhenFull();

    const QString m_folder;
    QMutex m_mutex;
    bool m_warned = false;
};
