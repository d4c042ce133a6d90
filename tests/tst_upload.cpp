#include "pipeline/uUpload.h"
#include "support/NetIsolation.h"
#include "support/RandomBytes.h"
#include "support/TFakeDialogs.h"
#include "support/TestNetns.h"
#include "ui/uMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <memory>

namespace {

// The device: tftpd-hpa on a bridge address of the test's own namespace. A second address
// takes write requests and never answers them.
const QString DeviceIp = QStringLiteral("10.77.0.1");
const QString SilentIp = QStringLiteral("10.77.0.2");
const QString WebLine = QStringLiteral("Web upload...   \\");

// The highest value and maximum the progress bar showed under each of its texts.
class TProgressWatch
{
public:
    explicit TProgressWatch(QProgressBar* bar)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, bar] {
            if (!bar->isVisible())
                return;
            QPair<int, int>& seen = m_highest[bar->format()];
            seen = {qMax(seen.first, bar->value()), qMax(seen.second, bar->maximum())};
        });
        m_timer.start(1);
    }
    QPair<int, int> Highest(const QString& format) const { return m_highest.value(format); }

private:
    QTimer m_timer;
    QHash<QString, QPair<int, int>> m_highest;
};

} // namespace

Q_DECLARE_METATYPE(TUploadStatus)

class tst_Upload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void statusAfterRestart_data();
    void statusAfterRestart();
    void earlyStops_data();
    void earlyStops();
    void webFileLands_data();
    void webFileLands();
    void deviceAnswersAfterRestart();
    void deviceNeverAnswers();
    void failedTransfer_data();
    void failedTransfer();
    void transferTimeout_data();
    void transferTimeout();
    void firmware_data();
    void firmware();
    void closingEndsOperation_data();
    void closingEndsOperation();

private:
    QString ProgramFolder() const { return m_program->path() + QLatin1Char('/'); }
    QString WriteInProgram(const QString& name, const QByteArray& contents) const;
    void OpenWindow(const QString& ip);
    // A web file of size random bytes in the window's field; returns its name.
    QString OpenWithWebFile(const QString& ip, int size);
    void EchoAnswered(bool answered);
    QStringList InfoLines() const;
    QByteArray Served(const QString& remoteName) const;

    std::unique_ptr<TTestNetns> m_bed;
    QTemporaryDir m_served;
    std::unique_ptr<QUdpSocket> m_silent;
    std::unique_ptr<QTemporaryDir> m_program;
    std::unique_ptr<TFakeDialogs> m_dialogs;
    std::unique_ptr<TfDovrel> m_window;
};

void tst_Upload::initTestCase()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(m_served.isValid());
    m_bed = std::make_unique<TTestNetns>(QStringLiteral("upload"));
    const QStringList bridge{"ip", "link", "add", "dvlbr0", "type", "bridge"};
    QVERIFY2(m_bed->Exec(bridge) &&
                 m_bed->Exec({"ip", "addr", "add", DeviceIp + "/24", "dev", "dvlbr0"}) &&
                 m_bed->Exec({"ip", "addr", "add", SilentIp + "/24", "dev", "dvlbr0"}) &&
                 m_bed->Exec({"ip", "link", "set", "dvlbr0", "up"}) && m_bed->Enter(),
             qPrintable(m_bed->Problem()));
    REQUIRE_ISOLATED_NETWORK();
    m_silent = std::make_unique<QUdpSocket>();
    QVERIFY(m_silent->bind(QHostAddress(SilentIp), 69));
    // Without a server the cases that need one are skipped; the others run all the same.
    if (!TftpdProblem().isEmpty())
        return;
    QProcess* tftpd =
        m_bed->Start({"/usr/sbin/in.tftpd", "--foreground", "--secure", "--create", "--user",
                      "root", "--address", DeviceIp + ":69", m_served.path()});
    QVERIFY2(tftpd->waitForStarted(), qPrintable(tftpd->errorString()));
    // tftpd is ready once it answers: a read of a missing file gets its error back.
    QUdpSocket probe;
    QTRY_VERIFY_WITH_TIMEOUT(
        (probe.writeDatagram(QByteArrayLiteral("\0\1none\0octet\0"), QHostAddress(DeviceIp), 69),
         probe.waitForReadyRead(100)),
        5000);
}

void tst_Upload::cleanupTestCase()
{
    m_silent.reset();
    m_bed.reset();
}

void tst_Upload::init()
{
    m_program = std::make_unique<QTemporaryDir>();
    m_dialogs = std::make_unique<TFakeDialogs>();
    EchoAnswered(true);
}

void tst_Upload::cleanup()
{
    m_window.reset();
    QVERIFY(m_dialogs->AllShown());
    m_dialogs.reset();
    m_program.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

QString tst_Upload::WriteInProgram(const QString& name, const QByteArray& contents) const
{
    const QString path = ProgramFolder() + name;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void tst_Upload::OpenWindow(const QString& ip)
{
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    m_window->EdtIP->setText(ip);
    TUploadTimings& timings = m_window->UploadTimings;
    // Short passes, so that a finished transfer is noticed soon, but the transfer budgets of the
    // real passes: a 1 MB transfer in the sanitizer build on a busy machine takes seconds.
    const TUploadTimings real;
    timings.PassMs = 100;
    timings.WebPasses = int(real.WebPasses * real.PassMs / timings.PassMs);
    timings.FirmwarePasses = int(real.FirmwarePasses * real.PassMs / timings.PassMs);
    timings.RestartTries = 3;
    timings.EchoTimeoutMs = 200;
    timings.EchoPauseMs = 300;
    timings.RestartSettleMs = 200;
}

QString tst_Upload::OpenWithWebFile(const QString& ip, int size)
{
    const QString name = QStringLiteral("site.cob");
    WriteInProgram(name, RandomBytes(size));
    OpenWindow(ip);
    m_window->EdtWebFile->setText(name);
    return name;
}

// A restarting device is silent to ICMP echo while its TFTP server is still reachable.
void tst_Upload::EchoAnswered(bool answered)
{
    QVERIFY2(
        m_bed->Exec({"sysctl", "-qw",
                     QStringLiteral("net.ipv4.icmp_echo_ignore_all=%1").arg(answered ? 0 : 1)}),
        qPrintable(m_bed->Problem()));
}

QStringList tst_Upload::InfoLines() const
{
    QStringList lines = m_window->Info->toPlainText().split(QLatin1Char('\n'));
    // The transfer time differs from run to run.
    for (QString& line : lines) {
        if (line.startsWith(QLatin1String("Transfer successful: ")))
            line = line.left(line.indexOf(QLatin1String(" in ")));
    }
    return lines;
}

QByteArray tst_Upload::Served(const QString& remoteName) const
{
    QFile file(m_served.filePath(remoteName));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

void tst_Upload::statusAfterRestart_data()
{
    QTest::addColumn<TUploadStatus>("transfer");
    QTest::addColumn<int>("ping");
    QTest::addColumn<TUploadStatus>("status");
    QTest::addRow("answer keeps ok") << TUploadStatus::Ok << 0 << TUploadStatus::Ok;
    QTest::addRow("answer keeps the transfer time-out")
        << TUploadStatus::TransferTimeout << 0 << TUploadStatus::TransferTimeout;
    QTest::addRow("silence overrides the transfer time-out")
        << TUploadStatus::TransferTimeout << 1 << TUploadStatus::RestartTimeout;
    QTest::addRow("silence after ok") << TUploadStatus::Ok << 1 << TUploadStatus::RestartTimeout;
    QTest::addRow("failed wait overrides")
        << TUploadStatus::TransferTimeout << -1 << TUploadStatus::Failure;
}

void tst_Upload::statusAfterRestart()
{
    QFETCH(TUploadStatus, transfer);
    QFETCH(int, ping);
    QFETCH(TUploadStatus, status);
    QCOMPARE(StatusAfterRestart(transfer, ping), status);
}

void tst_Upload::earlyStops_data()
{
    QTest::addColumn<bool>("firmware");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("lines");
    QTest::addRow("web, no address; the file is not looked at")
        << false << ""
        << "" << QStringList{WebLine, "No IP adress selected."};
    QTest::addRow("web, no file") << false << DeviceIp << ""
                                  << QStringList{WebLine, "No input (web) file selected."};
    QTest::addRow("firmware, nothing; only the file is told")
        << true << ""
        << "" << QStringList{"Firmware upload...   \\", "No input (fw) file selected."};
    QTest::addRow("firmware, no address")
        << true << ""
        << "x5.rom" << QStringList{"Firmware upload...   \\x5.rom", "No IP address selected."};
}

void tst_Upload::earlyStops()
{
    QFETCH(bool, firmware);
    QFETCH(QString, ip);
    QFETCH(QString, file);
    QFETCH(QStringList, lines);
    OpenWindow(ip);
    if (firmware) {
        m_window->EdtFWFile->setText(file);
        m_window->BtnUploadFWClick();
    } else {
        m_window->EdtWebFile->setText(file);
        m_window->BtnUploadWebClick();
    }
    QCOMPARE(InfoLines(), lines);
    QVERIFY(!m_window->PipelineBusy());
}

void tst_Upload::webFileLands_data()
{
    QTest::addColumn<int>("size");
    QTest::addRow("empty file") << 0;
    QTest::addRow("exactly one block") << 512;
    QTest::addRow("1 MB") << 1024 * 1024;
}

void tst_Upload::webFileLands()
{
    QFETCH(int, size);
    REQUIRE_ISOLATED_NETWORK();
    SKIP_WITHOUT_TFTPD();
    const QByteArray contents = RandomBytes(size);
    const QString name = QDir::toNativeSeparators(QStringLiteral("cob/pages/pages_WEB1_03.cob"));
    WriteInProgram(name, contents);
    OpenWindow(DeviceIp);
    m_window->EdtWebFile->setText(name);
    m_window->show();
    const TProgressWatch progress(m_window->PipelineProgress);
    m_window->BtnUploadWebClick();
    QCOMPARE(InfoLines(),
             QStringList({WebLine + name, QStringLiteral("Transfer successful: %1 bytes").arg(size),
                          "Process done.", "", "Device restart...", "Device restart done.",
                          "Web upload successful.", ""}));
    QVERIFY(Served(QStringLiteral("WEB1")) == contents);
    if (size > 0)
        QCOMPARE(progress.Highest("%v of %m bytes"), qMakePair(size, size));
    QCOMPARE(progress.Highest("Restart wait %v of %m"), qMakePair(1, 4));
    QVERIFY(!m_window->PipelineProgress->isVisible());
    QVERIFY(m_window->FCommand == nullptr);
}

void tst_Upload::deviceAnswersAfterRestart()
{
    REQUIRE_ISOLATED_NETWORK();
    SKIP_WITHOUT_TFTPD();
    const QString name = OpenWithWebFile(DeviceIp, 1000);
    m_window->UploadTimings.RestartTries = 20;
    EchoAnswered(false);
    int attemptsShown = 0;
    QTimer::singleShot(2000, this, [&] {
        attemptsShown = m_window->PipelineProgress->value();
        EchoAnswered(true);
    });
    m_window->BtnUploadWebClick();
    QCOMPARE(InfoLines(), QStringList({WebLine + name, "Transfer successful: 1000 bytes",
                                       "Process done.", "", "Device restart...",
                                       "Device restart done.", "Web upload successful.", ""}));
    QVERIFY2(attemptsShown > 1, qPrintable(QString::number(attemptsShown)));
}

void tst_Upload::deviceNeverAnswers()
{
    REQUIRE_ISOLATED_NETWORK();
    SKIP_WITHOUT_TFTPD();
    const QString name = OpenWithWebFile(DeviceIp, 100);
    m_window->show();
    EchoAnswered(false);
    const TProgressWatch progress(m_window->PipelineProgress);
    m_window->BtnUploadWebClick();
    QCOMPARE(InfoLines(),
             QStringList({WebLine + name, "Transfer successful: 100 bytes", "Process done.", "",
                          "Device restart...", "Device restart timeout elapsed.",
                          "It is possible you will not connect to device a few time.",
                          "Wait some seconds after next device connection.",
                          "Web upload successful.", ""}));
    QCOMPARE(progress.Highest("Restart wait %v of %m"), qMakePair(4, 4));
}

void tst_Upload::failedTransfer_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("fileThere");
    QTest::addRow("no such local file") << DeviceIp << false;
    // Only the client's own time-outs end this one, well inside the transfer budget.
    QTest::addRow("no server at the address") << QStringLiteral("127.0.0.1") << true;
}

void tst_Upload::failedTransfer()
{
    QFETCH(QString, ip);
    QFETCH(bool, fileThere);
    REQUIRE_ISOLATED_NETWORK();
    const QString name = QStringLiteral("site.cob");
    if (fileThere)
        WriteInProgram(name, RandomBytes(100));
    OpenWindow(ip);
    m_window->EdtWebFile->setText(name);
    m_window->BtnUploadWebClick();
    const QStringList lines = InfoLines();
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.first(), WebLine + name);
    QVERIFY2(!lines.at(1).isEmpty() && !lines.at(1).startsWith("Transfer successful"),
             qPrintable(lines.at(1)));
    QCOMPARE(lines.mid(2), QStringList({"Process done.", "", "Web upload failed.", ""}));
}

void tst_Upload::transferTimeout_data()
{
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QStringList>("status");
    QTest::addRow("device answers")
        << true
        << QStringList{"Core web upload process timeout exceeded.",
                       "It is possible to writting process was successful. Please, check your "
                       "device web site, if upload was procceed correctly."};
    QTest::addRow("device silent")
        << false
        << QStringList{"Device restart timeout elapsed.",
                       "It is possible you will not connect to device a few time.",
                       "Wait some seconds after next device connection.", "Web upload successful."};
}

void tst_Upload::transferTimeout()
{
    QFETCH(bool, answered);
    QFETCH(QStringList, status);
    REQUIRE_ISOLATED_NETWORK();
    const QString name = OpenWithWebFile(SilentIp, 100);
    m_window->UploadTimings.WebPasses = 3;
    EchoAnswered(answered);
    m_window->BtnUploadWebClick();
    const QStringList lines = InfoLines();
    // The stopped client may or may not have said a last word.
    const int done = int(lines.indexOf("Process done."));
    QVERIFY2(done == 1 || done == 2, qPrintable(lines.join('|')));
    QCOMPARE(lines.mid(done),
             QStringList({"Process done.", "", "Device restart..."}) + status + QStringList{""});
}

void tst_Upload::firmware_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<QString>("last");
    QTest::addRow("lands under X5") << DeviceIp << true << "Firmware upload successful.";
    QTest::addRow("no such local file") << DeviceIp << false << "Firmware upload failed.";
}

void tst_Upload::firmware()
{
    QFETCH(QString, ip);
    QFETCH(bool, fileThere);
    QFETCH(QString, last);
    REQUIRE_ISOLATED_NETWORK();
    if (fileThere)
        SKIP_WITHOUT_TFTPD();
    const QByteArray contents = RandomBytes(513);
    const QString path =
        fileThere ? WriteInProgram("fw dir/image.rom", contents) : ProgramFolder() + "missing.rom";
    OpenWindow(ip);
    m_window->EdtFWFile->setText(QDir::toNativeSeparators(path));
    m_window->BtnUploadFWClick();
    const QStringList lines = InfoLines();
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.mid(1), QStringList({"Process done.", "", last}));
    if (fileThere) {
        QCOMPARE(lines.first(), QStringLiteral("Transfer successful: 513 bytes"));
        QVERIFY(Served(QStringLiteral("X5")) == contents);
    }
}

void tst_Upload::closingEndsOperation_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("inRestartWait");
    QTest::addRow("during the transfer") << SilentIp << false;
    QTest::addRow("during the restart wait") << DeviceIp << true;
}

void tst_Upload::closingEndsOperation()
{
    QFETCH(QString, ip);
    QFETCH(bool, inRestartWait);
    REQUIRE_ISOLATED_NETWORK();
    if (inRestartWait)
        SKIP_WITHOUT_TFTPD();
    const QString name = OpenWithWebFile(ip, 100);
    m_window->UploadTimings = TUploadTimings();
    m_window->show();
    EchoAnswered(false);
    QTimer::singleShot(2500, m_window.get(), &QWidget::close);
    QElapsedTimer clock;
    clock.start();
    m_window->BtnUploadWebClick();
    // The default waits alone would take 30 s for the transfer or about 21 s for the restart.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(m_window->FCommand == nullptr);
    const QStringList lines = InfoLines();
    QVERIFY(lines.contains("Process done."));
    QCOMPARE(lines.contains("Device restart..."), inRestartWait);
    QVERIFY(!lines.contains("Web upload successful."));
    QTRY_VERIFY(!m_window->isVisible());
    m_window.reset();
    QVERIFY(QFileInfo::exists(ProgramFolder() + "dvl.ini"));
}

QTEST_MAIN(tst_Upload)
#include "tst_upload.moc"
