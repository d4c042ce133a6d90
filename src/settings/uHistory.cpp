#include "settings/uHistory.h"

#include "util/uAppInfo.h"
#include "util/uMiscUtils.h"
#include "util/uPlatform.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLockFile>
#include <QThread>

namespace {

const QString FileName = QStringLiteral("history.jsonl");
const QString OlderFileName = QStringLiteral("history.1.jsonl");
constexpr int LockWaitMs = 2000;
constexpr int LockPauseMs = 2;

// QLockFile's own wait doubles its pause after each try: against a process that writes line after
// line it tries a few times only, each time meeting the lock held, and gives up. Short pauses
// meet the moment between two of its lines.
bool TakeLock(QLockFile& lock)
{
    const QDeadlineTimer deadline(LockWaitMs);
    // A wait of 0 makes each try return at once, and the deadline is looked at after a failed try
    // only, so at least one try is made.
    while (!lock.tryLock(0)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(LockPauseMs);
    }
    return true;
}

// Null reads back through toString() as an empty text, so an unknown field is still unknown after
// a round trip.
QJsonValue Known(const QString& text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// "00-1a-2B" and "00:1A:2b" both give "001A2B", so the notation does not matter when Selects
// compares.
QString MACDigits(QString mac)
{
    return mac.remove(QLatin1Char('-')).remove(QLatin1Char(':')).toUpper();
}

bool SameAddress(const QString& recorded, const QString& wanted)
{
    return !recorded.isEmpty() && DottedDecimalIP(recorded) == DottedDecimalIP(wanted);
}

QList<TOperationRecord> ReadFile(const QString& path)
{
    QList<TOperationRecord> records;
    QFile file(path);
    // No file yet, as before the first renaming, counts as no records.
    if (!file.open(QIODevice::ReadOnly))
        return records;
    while (!file.atEnd()) {
        // A damaged line parses to a null document with an empty object, which RecordFromJson
        // refuses; the lines after it are still read.
        const QJsonDocument line = QJsonDocument::fromJson(file.readLine());
        if (const std::optional<TOperationRecord> record = RecordFromJson(line.object()))
            records.append(*record);
    }
    return records;
}

} // namespace

QJsonObject RecordJson(const TOperationRecord& record)
{
    return {{QStringLiteral("ip"), Known(record.IP)},
            {QStringLiteral("old_ip"), Known(record.OldIP)},
            {QStringLiteral("mac"), Known(record.MAC)},
            {QStringLiteral("operation"), record.Operation},
            {QStringLiteral("file"), Known(record.File)},
            {QStringLiteral("sha256"), Known(record.Sha256)},
            {QStringLiteral("started"),
             record.Started.isValid() ? QJsonValue(IsoTime(record.Started)) : QJsonValue()},
            {QStringLiteral("seconds"), record.Started.isValid()
                                            ? QJsonValue(qRound(record.Seconds * 1000) / 1000.0)
                                            : QJsonValue()},
            {QStringLiteral("outcome"), record.Outcome},
            {QStringLiteral("message"), Known(record.Message)}};
}

std::optional<TOperationRecord> RecordFromJson(const QJsonObject& object)
{
    TOperationRecord record;
    record.Started =
        QDateTime::fromString(object.value(QStringLiteral("started")).toString(), Qt::ISODate);
    record.Operation = object.value(QStringLiteral("operation")).toString();
    if (!record.Started.isValid() || record.Operation.isEmpty())
        return std::nullopt;
    record.IP = object.value(QStringLiteral("ip")).toString();
    record.OldIP = object.value(QStringLiteral("old_ip")).toString();
    record.MAC = object.value(QStringLiteral("mac")).toString();
    record.File = object.value(QStringLiteral("file")).toString();
    record.Sha256 = object.value(QStringLiteral("sha256")).toString();
    record.Seconds = object.value(QStringLiteral("seconds")).toDouble();
    record.Outcome = object.value(QStringLiteral("outcome")).toString();
    record.Message = object.value(QStringLiteral("message")).toString();
    return record;
}

QString IsoTime(const QDateTime& time)
{
    // For a local time Qt::ISODate writes no offset. Converting to the fixed offset that the time
    // already has leaves the clock reading alone and adds the "+01:00".
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

QString FileSha256(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The hash reads the open file piece by piece, so its size does not matter for memory.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

bool Selects(const THistoryFilter& filter, const TOperationRecord& record)
{
    if (!filter.IP.isEmpty() && !SameAddress(record.IP, filter.IP) &&
        !SameAddress(record.OldIP, filter.IP))
        return false;
    if (!filter.MAC.isEmpty() && MACDigits(record.MAC) != MACDigits(filter.MAC))
        return false;
    return !filter.Since || record.Started >= *filter.Since;
}

std::optional<QDateTime> ParseSince(const QString& text)
{
    const QDate date = QDate::fromString(text, Qt::ISODate);
    // The length test keeps a text with a time out of this branch: "2026-12-25" has 10 characters,
    // "2026-12-25T15:09:46" has 19 and must keep its time.
    if (date.isValid() && text.size() == 10)
        return date.startOfDay();
    const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    if (time.isValid())
        return time;
    return std::nullopt;
}

const QStringList HistoryColumnCaptions = {
    QStringLiteral("Time"),       QStringLiteral("Operation"), QStringLiteral("IP adress"),
    QStringLiteral("MAC adress"), QStringLiteral("File"),      QStringLiteral("Outcome"),
    QStringLiteral("Seconds")};

QStringList HistoryRowTexts(const TOperationRecord& record)
{
    const auto known = [](const QString& text) {
        return text.isEmpty() ? QStringLiteral("N/A") : text;
    };
    // A move names where it took the device from, so that a search by the old address reads.
    const QString ip = record.OldIP.isEmpty() || SameAddress(record.OldIP, record.IP)
                           ? known(record.IP)
                           : QStringLiteral("%1 (from %2)").arg(known(record.IP), record.OldIP);
    return {record.Started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            record.Operation,
            ip,
            known(record.MAC),
            known(QFileInfo(record.File).fileName()),
            record.Outcome,
            QString::number(record.Seconds, 'f', 1)};
}

THistory::THistory(const QString& folder) : m_folder(folder) {}

QString THistory::FilePath() const
{
    return QDir(m_folder).filePath(FileName);
}

std::optional<QString> THistory::Append(const TOperationRecord& record)
{
    QJsonObject object = RecordJson(record);
    object.insert(QStringLiteral("version"), AppInfo::Version);
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    // Held over both the writing and m_warned, so that of several threads failing at once only one
    // returns the warning.
    const QMutexLocker locker(&m_mutex);
    if (Write(line) || m_warned)
        return std::nullopt;
    m_warned = true;
    return QStringLiteral("The history %1 cannot be written; operations go on without it.")
        .arg(QDir::toNativeSeparators(FilePath()));
}

QList<TOperationRecord> THistory::Read() const
{
    return ReadFile(QDir(m_folder).filePath(OlderFileName)) + ReadFile(FilePath());
}

bool THistory::Write(const QByteArray& line)
{
    // The lock keeps the renaming of a full file from meeting another process's line; the line
    // itself goes out in one write at the file's end, whole even where the lock cannot be had.
    QLockFile lock(QDir(m_folder).filePath(QStringLiteral("history.lock")));
    // Without the lock the renaming is left to a later call, so the file may meanwhile grow past
    // RotateBytes. A lock that was taken is held until the function returns, past the append.
    if (TakeLock(lock))
        RotateWhenFull();
    return Platform::AppendWhole(FilePath(), line);
}

void THistory::RotateWhenFull()
{
    if (QFileInfo(FilePath()).size() < RotateBytes)
        return;
    const QString older = QDir(m_folder).filePath(OlderFileName);
    // QFile::rename does not overwrite, so the older file has to go first. Its records are given
    // up here, which limits the history to two files.
    QFile::remove(older);
    QFile::rename(FilePath(), older);
}
