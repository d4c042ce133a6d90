#include "pipeline/uWebBuildJob.h"
#include "support/TRecordingReport.h"
#include "util/uMiscUtils.h"
#include "util/uWaits.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(TWebBuildStatus)

class tst_WebBuildJob : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void run_data();
    void run();
    void boxTimeLeftOut();

private:
    QString InProgram(const QString& path) const { return m_program->filePath(path); }

    std::unique_ptr<QTemporaryDir> m_program;
};

void tst_WebBuildJob::init()
{
    m_program = std::make_unique<QTemporaryDir>();
    QVERIFY(m_program->isValid());
    QVERIFY(QDir().mkpath(InProgram("pages")));
}

void tst_WebBuildJob::cleanup()
{
    qunsetenv("DOVREL_HELPER_ACTIONS");
    m_program.reset();
}

void tst_WebBuildJob::run_data()
{
    QTest::addColumn<QString>("converter");
    QTest::addColumn<QString>("actions");
    // The source folder's name inside the program folder, or a path of its own.
    QTest::addColumn<QString>("source");
    // A plain file in the program folder before the build.
    QTest::addColumn<QString>("plainFile");
    QTest::addColumn<QString>("stopAt");
    QTest::addColumn<TWebBuildStatus>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("box");
    const QString built = QStringLiteral("Web file created successful.");
    QTest::addRow("built") << "web2cob.exe"
                           << "out:done output"
                           << "pages"
                           << ""
                           << "" << TWebBuildStatus::Ok << built << false;
    QTest::addRow("the converter fails: the reason is the message")
        << "web2cob.exe"
        << "exit:3"
        << "pages"
        << ""
        << "" << TWebBuildStatus::Failed << "The converter ended with exit code 3." << false;
    QTest::addRow("no converter: nothing made")
        << ""
        << ""
        << "pages"
        << ""
        << "" << TWebBuildStatus::Failed << "The converter \"web2cob.exe\" was not found*" << false;
    QTest::addRow("a source outside the program folder: the box is the reason")
        << "web2cob.exe"
        << "output"
        << "/"
        << ""
        << "" << TWebBuildStatus::Failed << "The source folder *" << true;
    QTest::addRow("the cob folder cannot be made: the box is the reason")
        << "web2cob.exe"
        << "output"
        << "pages"
        << "cob"
        << "" << TWebBuildStatus::Failed
        << "cob directory not exist and succeed not created The folder *" << true;
    // Asked from the first line on, the build stops in the converter's wait.
    QTest::addRow("stopped while the converter runs")
        << "web2cob.exe"
        << "sleep:30000 output"
        << "pages"
        << ""
        << "Creating web file..." << TWebBuildStatus::Stopped << "interrupted" << false;
}

void tst_WebBuildJob::run()
{
    QFETCH(QString, converter);
    QFETCH(QString, actions);
    QFETCH(QString, source);
    QFETCH(QString, plainFile);
    QFETCH(QString, stopAt);
    QFETCH(TWebBuildStatus, status);
    QFETCH(QString, message);
    QFETCH(bool, box);
    if (!converter.isEmpty())
        QVERIFY(QFile::copy(QStringLiteral(TEST_PROCESS_OUTPUT), InProgram(converter)));
    qputenv("DOVREL_HELPER_ACTIONS", actions.toUtf8());
    if (!plainFile.isEmpty()) {
        QFile file(InProgram(plainFile));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Without one of its own the build finds none of the machine's on the search path either.
    const QByteArray path = qgetenv("PATH");
    if (converter.isEmpty())
        qputenv("PATH", m_program->path().toLocal8Bit());
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
    TRecordingReport report;
    report.StopAt = stopAt;
    TWebBuildRequest request;
    request.SourceFolder =
        QDir::toNativeSeparators(source == "/" ? QDir::rootPath() : InProgram(source));

    const TWebBuildResult result =
        TWebBuildJob(m_program->path() + '/', TWebBuildTimings(), report.Report()).Run(request);

    QCOMPARE(result.Status, status);
    if (message.endsWith('*'))
        QVERIFY2(result.Message.startsWith(message.chopped(1)), qPrintable(result.Message));
    else
        QCOMPARE(result.Message, message);
    QCOMPARE(report.ErrorBoxes.size(), box ? 1 : 0);
    if (box)
        QCOMPARE(result.Message, OneLine(report.ErrorBoxes.first()));
    const QString webFile = QDir::toNativeSeparators("cob/pages/pages_WEB1_01.cob");
    QCOMPARE(result.WebFile, status == TWebBuildStatus::Ok ? webFile : QString());
    QVERIFY(result.Started.isValid());
    const TOperationRecord& record = result.Record;
    QCOMPARE(record.Operation, QStringLiteral("build"));
    QCOMPARE(record.Outcome, status == TWebBuildStatus::Ok        ? QStringLiteral("ok")
                             : status == TWebBuildStatus::Stopped ? QStringLiteral("interrupted")
                                                                  : QStringLiteral("failed"));
    QCOMPARE(record.Message, result.Message);
    QCOMPARE(record.Started, result.Started);
    QCOMPARE(record.Seconds, result.Seconds);
    QCOMPARE(record.IP, QString());
    if (status != TWebBuildStatus::Ok) {
        QVERIFY(record.File.isEmpty() && record.Sha256.isEmpty());
        return;
    }
    QCOMPARE(record.File, QDir::toNativeSeparators(InProgram(webFile)));
    QFile file(record.File);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(record.Sha256,
             QString(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));
}

// The seconds that an error box stays open are the operator's, no part of the build's.
void tst_WebBuildJob::boxTimeLeftOut()
{
    TRecordingReport recording;
    TPipelineReport report = recording.Report();
    double open = 0;
    report.ErrorBox = [&open](const QString&) {
        const TStopWatch box;
        QTest::qSleep(300);
        open = box.ElapsedSeconds();
    };
    TWebBuildRequest request;
    request.SourceFolder = QDir::rootPath();
    const TStopWatch whole;

    const TWebBuildResult result =
        TWebBuildJob(m_program->path() + '/', TWebBuildTimings(), report).Run(request);

    QCOMPARE(result.Status, TWebBuildStatus::Failed);
    QVERIFY(open > 0);
    QVERIFY2(result.Seconds >= 0 && result.Seconds + open <= whole.ElapsedSeconds(),
             qPrintable(QStringLiteral("%1 + %2").arg(result.Seconds).arg(open)));
    QCOMPARE(result.Record.Seconds, result.Seconds);
}

QTEST_GUILESS_MAIN(tst_WebBuildJob)
#include "tst_webbuildjob.moc"
