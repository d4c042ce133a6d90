#include "settings/uHistory.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace {

// A finished upload in which only the address and the start vary. The other values are what the
// filter and read tests compare with, so a change here changes their expected results. The
// duration 9.25 has an exact binary form and can be compared without rounding after its way
// through JSON.
TOperationRecord Upload(const QString& ip, const QDateTime& started)
{
    TOperationRecord record;
    record.IP = ip;
    record.MAC = QStringLiteral("02-00-00-11-22-33");
    record.Operation = QStringLiteral("upload-web");
    record.File = QStringLiteral("/site/site.cob");
    record.Sha256 = QStringLiteral("ab");
    record.Started = started;
    record.Seconds = 9.25;
    record.Outcome = Outcome::Ok;
    record.Message = QStringLiteral("Web upload successful.");
    return record;
}

// The raw lines, without any parsing, so that broken ones count too. A file that ends in a newline
// splits into one empty piece more: "a\nb\n" gives "a", "b" and "", and the last is dropped to
// leave 2. A file that cannot be opened gives no lines, just as an empty one does.
QList<QByteArray> FileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A history of one record from 10.0.0.9, filled up to the size at which it is renamed.
bool WriteFullHistory(const QString& path)
{
    const QByteArray old =
        QJsonDocument(RecordJson(Upload("10.0.0.9", QDateTime::currentDateTime())))
            .toJson(QJsonDocument::Compact) +
        '\n';
    QFile full(path);
    return full.open(QIODevice::WriteOnly) && full.write(old) == old.size() &&
           full.write(QByteArray(THistory::RotateBytes - old.size() - 1, 'x') + '\n');
}

} // namespace

class tst_History : public QObject
{
    Q_OBJECT

private slots:
    void recordJson();
    void appendAndRead();
    void filter_data();
    void filter();
    void since_data();
    void since();
    void rotation();
    void noRotationWithoutTheLock();
    void twoProcessesAtOnce();
    void unwritableFolder();
};

void tst_History::recordJson()
{
    TOperationRecord record;
    record.Operation = QStringLiteral("build");
    record.Started = QDateTime(QDate(2026, 12, 25), QTime(15, 9, 46), QTimeZone(3600));
    record.Outcome = Outcome::Failed;
    const QJsonObject object = RecordJson(record);
    QCOMPARE(object.keys(), QStringList({"file", "ip", "mac", "message", "old_ip", "operation",
                                         "outcome", "seconds", "sha256", "started"}));
    for (const char* unknown : {"ip", "old_ip", "mac", "file", "sha256", "message"})
        QVERIFY2(object.value(unknown).isNull(), unknown);
    QCOMPARE(object.value("started").toString(), QStringLiteral("2026-12-25T15:09:46+01:00"));
    QCOMPARE(object.value("seconds").toDouble(), 0.0);
    // A device never started has no start and no duration.
    record.Started = QDateTime();
    record.Outcome = Outcome::NotStarted;
    QVERIFY(RecordJson(record).value("started").isNull());
    QVERIFY(RecordJson(record).value("seconds").isNull());
}

void tst_History::appendAndRead()
{
    QTemporaryDir folder;
    THistory history(folder.path());
    const QDateTime started = QDateTime::currentDateTime().addSecs(-60);
    QVERIFY(!history.Append(Upload("10.0.0.1", started)));
    QVERIFY(!history.Append(Upload("10.0.0.2", started.addSecs(1))));
    const QList<QByteArray> lines = FileLines(history.FilePath());
    QCOMPARE(lines.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(lines.first()).object();
    QCOMPARE(first.value("version").toString(), QStringLiteral("version 1.1.00"));
    QCOMPARE(first.value("sha256").toString(), QStringLiteral("ab"));
    const QList<TOperationRecord> records = history.Read();
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(1).IP, QStringLiteral("10.0.0.2"));
    QCOMPARE(records.at(0).Started.toSecsSinceEpoch(), started.toSecsSinceEpoch());
    QCOMPARE(records.at(0).Seconds, 9.25);
    QCOMPARE(records.at(0).Message, QStringLiteral("Web upload successful."));
    // A move keeps where it took the device from, and the table says so.
    TOperationRecord move = Upload("10.0.0.3", started.addSecs(2));
    move.Operation = QStringLiteral("set-ip");
    move.OldIP = QStringLiteral("10.0.0.30");
    QVERIFY(!history.Append(move));
    QCOMPARE(history.Read().at(2).OldIP, QStringLiteral("10.0.0.30"));
    QCOMPARE(HistoryRowTexts(history.Read().at(2)).at(2),
             QStringLiteral("10.0.0.3 (from 10.0.0.30)"));
}

void tst_History::filter_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<int>("sinceDays");
    QTest::addColumn<bool>("selected");
    QTest::addRow("no filter") << ""
                               << "" << -1 << true;
    QTest::addRow("the address") << "10.0.0.1"
                                 << "" << -1 << true;
    QTest::addRow("another address") << "10.0.0.2"
                                     << "" << -1 << false;
    QTest::addRow("the address with leading zeros") << "10.0.000.001"
                                                    << "" << -1 << true;
    QTest::addRow("the address a move took it from") << "10.0.0.9"
                                                     << "" << -1 << true;
    QTest::addRow("the MAC in another writing") << ""
                                                << "020000112233" << -1 << true;
    QTest::addRow("another MAC") << ""
                                 << "02:00:00:11:22:34" << -1 << false;
    QTest::addRow("since the moment it started") << ""
                                                 << "" << 0 << true;
    QTest::addRow("since the day before") << ""
                                          << "" << 1 << true;
    QTest::addRow("since the day after") << ""
                                         << "" << -2 << false;
}

void tst_History::filter()
{
    QFETCH(QString, ip);
    QFETCH(QString, mac);
    QFETCH(int, sinceDays);
    QFETCH(bool, selected);
    const QDateTime started(QDate(2026, 6, 1), QTime(12, 0));
    THistoryFilter filter{ip, mac, std::nullopt};
    if (sinceDays != -1)
        filter.Since = started.addDays(-sinceDays);
    TOperationRecord move = Upload("10.0.0.1", started);
    move.OldIP = QStringLiteral("10.0.0.9");
    QCOMPARE(Selects(filter, move), selected);
}

void tst_History::since_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("time");
    // A date alone means the first moment of that day in local time, which startOfDay finds even
    // where a clock change skips midnight.
    QTest::addRow("a date: its start") << "2026-12-25" << QDate(2026, 12, 25).startOfDay();
    QTest::addRow("date and time")
        << "2026-12-25T08:30" << QDateTime(QDate(2026, 12, 25), QTime(8, 30));
    QTest::addRow("with an offset")
        << "2026-12-25T08:30:00+02:00"
        << QDateTime(QDate(2026, 12, 25), QTime(8, 30), QTimeZone(7200));
    QTest::addRow("no date") << "yesterday" << QDateTime();
    QTest::addRow("no such day") << "2026-02-30" << QDateTime();
}

void tst_History::since()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, time);
    // A refused text gives no value, which becomes an invalid time and so equals the invalid time
    // in the table's last two rows.
    QCOMPARE(ParseSince(text).value_or(QDateTime()), time);
}

void tst_History::rotation()
{
    QTemporaryDir folder;
    THistory history(folder.path());
    QVERIFY(WriteFullHistory(history.FilePath()));
    QVERIFY(!history.Append(Upload("10.0.0.1", QDateTime::currentDateTime())));
    QCOMPARE(QFileInfo(folder.filePath("history.1.jsonl")).size(), THistory::RotateBytes);
    QCOMPARE(FileLines(history.FilePath()).size(), 1);
    // Both files are read, the older first.
    const QList<TOperationRecord> records = history.Read();
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).IP, QStringLiteral("10.0.0.9"));
    QCOMPARE(records.at(1).IP, QStringLiteral("10.0.0.1"));
    // A file below the size is kept.
    QVERIFY(!history.Append(Upload("10.0.0.2", QDateTime::currentDateTime())));
    QCOMPARE(FileLines(history.FilePath()).size(), 2);
}

void tst_History::noRotationWithoutTheLock()
{
    QTemporaryDir folder;
    THistory history(folder.path());
    QVERIFY(WriteFullHistory(history.FilePath()));
    // Another writer holds the lock: a renaming now could meet its line. The line still goes in.
    QLockFile other(folder.filePath("history.lock"));
    QVERIFY(other.tryLock(0));
    QVERIFY(!history.Append(Upload("10.0.0.1", QDateTime::currentDateTime())));
    QVERIFY(!QFileInfo::exists(folder.filePath("history.1.jsonl")));
    const QList<TOperationRecord> records = history.Read();
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(1).IP, QStringLiteral("10.0.0.1"));
}

void tst_History::twoProcessesAtOnce()
{
    QTemporaryDir folder;
    // Both writers' lines must fit in one file, as FileLines reads only the current one. That is
    // 800 lines with 3000 letters of message each, over 2.4 million bytes, so a higher count has
    // to be weighed against RotateBytes.
    const int count = 400;
    QProcess first;
    QProcess second;
    first.start(HISTORY_WRITER, {folder.path(), QString::number(count), "A"});
    second.start(HISTORY_WRITER, {folder.path(), QString::number(count), "B"});
    QVERIFY(first.waitForFinished(60000) && second.waitForFinished(60000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);
    const QList<QByteArray> lines = FileLines(THistory(folder.path()).FilePath());
    QCOMPARE(lines.size(), 2 * count);
    int fromA = 0;
    for (const QByteArray& line : lines) {
        const QString message = QJsonDocument::fromJson(line).object().value("message").toString();
        // Lines mixed by the two writers would either hold both letters or fail to parse, and a
        // failed parse gives an empty message. Neither matches.
        QVERIFY2(message == QString("A").repeated(3000) || message == QString("B").repeated(3000),
                 line.left(80).constData());
        // The comparison adds 1 for each line of A. With 2 * count lines in all, each from A or B,
        // this also settles the number from B.
        fromA += message.startsWith('A');
    }
    QCOMPARE(fromA, count);
}

void tst_History::unwritableFolder()
{
    QTemporaryDir folder;
    // A folder below a plain file can be made by nobody, root included.
    QFile plain(folder.filePath("plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    THistory history(folder.filePath("plain/data"));
    // A history that cannot be written gives a warning that the caller can show. The same object
    // stays silent on the next failure, so both calls must go to one THistory.
    const std::optional<QString> warning = history.Append(Upload("10.0.0.1", QDateTime()));
    QVERIFY(warning);
    // The path as the operator's system writes it.
    QVERIFY2(warning->contains(QDir::toNativeSeparators("plain/data/history.jsonl")),
             qPrintable(*warning));
    // Said once only.
    QVERIFY(!history.Append(Upload("10.0.0.1", QDateTime())));
    QVERIFY(history.Read().isEmpty());
}

QTEST_APPLESS_MAIN(tst_History)
#include "tst_history.moc"
