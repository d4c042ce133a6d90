#include "pipeline/uTftpClient.h"
#include "pipeline/uUploadJob.h"
#include "support/NetIsolation.h"
#include "support/RandomBytes.h"
#include "support/TBedTftpServers.h"
#include "support/TDeviceBed.h"
#include "support/TRecordingReport.h"
#include "support/TestNetns.h"
#include "util/uJobRunner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <memory>

namespace {

// The bed's devices: the first takes files and answers echo all along, the second takes files
// and is silent to echo (a device that does not come back), the third has no TFTP server.
enum TDevice
{
    Answering,
    Silent,
    WithoutServer,
    // This computer's own address, where a port takes write requests and never answers them.
    NeverAnswering,
    // No address at all.
    None
};

// The MAC a request lists, and the one its result and record name.
enum TMAC
{
    NoMAC,
    // The MAC of the device at the request's address.
    DeviceMAC,
    // A MAC that no device of the bed has.
    OtherMAC
};

const QString MAC = QStringLiteral("02-00-00-00-00-AA");

// Short passes, so that an ended transfer is noticed soon, with the real budget of time but for
// firmwarePasses, and a short restart wait.
TUploadTimings ShortTimings(int firmwarePasses)
{
    TUploadTimings timings;
    timings.PassMs = 100;
    timings.WebPasses = 300;
    timings.FirmwarePasses = firmwarePasses;
    timings.SilenceLimitMs = 1500;
    timings.RestartTries = 3;
    timings.EchoTimeoutMs = 200;
    timings.EchoPauseMs = 300;
    timings.RestartSettleMs = 200;
    return timings;
}

// The whole text against a pattern in which "*" stands for any run of characters.
bool Matches(const QString& text, const QString& pattern)
{
    const QStringList pieces = pattern.split(QLatin1Char('*'));
    if (!text.startsWith(pieces.first()) || !text.endsWith(pieces.last()))
        return false;
    qsizetype at = pieces.first().size();
    for (qsizetype n = 1; n + 1 < pieces.size(); ++n) {
        at = text.indexOf(pieces.at(n), at);
        if (at < 0)
            return false;
        at += pieces.at(n).size();
    }
    return at <= text.size() - (pieces.size() > 1 ? pieces.last().size() : 0);
}

} // namespace

Q_DECLARE_METATYPE(TUploadKind)
Q_DECLARE_METATYPE(TUploadStatus)

class tst_UploadJob : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void run_data();
    void run();
    void notStarted();
    void runsInTheNamespaceOfItsSubmitter();

private:
    QString Address(int device) const;
    QString MACText(int device, int mac) const;
    QString ProgramFolder() const { return m_program.path() + QLatin1Char('/'); }

    std::unique_ptr<TDeviceBed> m_bed;
    std::unique_ptr<TBedTftpServers> m_servers;
    std::unique_ptr<QUdpSocket> m_neverAnswering;
    QTemporaryDir m_program;
    QByteArray m_contents;
};

void tst_UploadJob::initTestCase()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(m_program.isValid());
    m_contents = RandomBytes(3000);
    QFile file(m_program.filePath("site.cob"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(m_contents) == m_contents.size());
    QFile empty(m_program.filePath("empty.rom"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    QFile huge(m_program.filePath("huge.rom"));
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(TftpMaxFileSize + 1));
    m_bed = std::make_unique<TDeviceBed>();
    QVERIFY(m_bed->start({TSimDevice(), TSimDevice(), TSimDevice()}));
    // Without a server the transfers are skipped; the rest runs all the same.
    if (!TftpdProblem().isEmpty())
        return;
    m_servers = std::make_unique<TBedTftpServers>();
    for (const int device : {Answering, Silent}) {
        const QString problem = m_servers->Start(*m_bed, device);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    QCOMPARE(QProcess::execute("ip", {"netns", "exec", m_bed->namespaceOf(Silent), "sysctl", "-qw",
                                      "net.ipv4.icmp_echo_ignore_all=1"}),
             0);
    m_neverAnswering = std::make_unique<QUdpSocket>();
    QVERIFY(m_neverAnswering->bind(QHostAddress(m_bed->clientIP()), 69));
}

void tst_UploadJob::cleanupTestCase()
{
    m_neverAnswering.reset();
    m_servers.reset();
    m_bed.reset();
}

QString tst_UploadJob::MACText(int device, int mac) const
{
    if (mac == OtherMAC)
        return MAC;
    return mac == DeviceMAC && device < m_bed->deviceCount() ? m_bed->device(device).mac
                                                             : QString();
}

QString tst_UploadJob::Address(int device) const
{
    if (device == NeverAnswering)
        return m_bed->clientIP();
    return device == None ? QString() : m_bed->device(device).ip;
}

void tst_UploadJob::run_data()
{
    QTest::addColumn<TUploadKind>("kind");
    QTest::addColumn<int>("device");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("stopAt");
    QTest::addColumn<TUploadStatus>("status");
    QTest::addColumn<QString>("outcome");
    // A message ending in "*" is the beginning of it.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("lastLine");
    QTest::addColumn<int>("listed");
    QTest::addColumn<int>("recorded");
    const TUploadKind web = TUploadKind::Web;
    const TUploadKind firmware = TUploadKind::Firmware;
    QTest::addRow("web, the device answers after it")
        << web << int(Answering) << "site.cob"
        << "" << TUploadStatus::Ok << "ok"
        << "Web upload successful."
        << "Web upload successful." << int(DeviceMAC) << int(DeviceMAC);
    QTest::addRow("web, the device does not come back")
        << web << int(Silent) << "site.cob"
        << "" << TUploadStatus::RestartTimeout << "restart_timeout"
        << "Web upload successful."
        << "Web upload successful." << int(DeviceMAC) << int(DeviceMAC);
    QTest::addRow("web, no server at the address")
        << web << int(WithoutServer) << "site.cob"
        << "" << TUploadStatus::TransferFailed << "failed"
        << "transfer failed: No answer from *"
        << "Web upload failed." << int(DeviceMAC) << int(DeviceMAC);
    QTest::addRow("web, no address: nothing sent, nothing recorded")
        << web << int(None) << "site.cob"
        << "" << TUploadStatus::NothingToSend << ""
        << "No IP adress selected."
        << "No IP adress selected." << int(NoMAC) << int(NoMAC);
    QTest::addRow("web, stopped in the restart wait")
        << web << int(Answering) << "site.cob"
        << "Device restart..." << TUploadStatus::Stopped << "interrupted"
        << "interrupted"
        << "Device restart..." << int(DeviceMAC) << int(DeviceMAC);
    QTest::addRow("firmware") << firmware << int(Answering) << "site.cob"
                              << "" << TUploadStatus::Ok << "ok"
                              << "Firmware upload successful."
                              << "Firmware upload successful." << int(DeviceMAC) << int(DeviceMAC);
    QTest::addRow("firmware, no such file")
        << firmware << int(Answering) << "missing.rom"
        << "" << TUploadStatus::TransferFailed << "failed"
        << "transfer failed: No such local file: *"
        << "Firmware upload failed." << int(DeviceMAC) << int(DeviceMAC);
    QTest::addRow("firmware, the server never answers")
        << firmware << int(NeverAnswering) << "site.cob"
        << "" << TUploadStatus::TransferTimeout << "failed"
        << "transfer time-out"
        << "Process failed?" << int(OtherMAC) << int(OtherMAC);
    QTest::addRow("web, by address alone: the device tells its MAC")
        << web << int(Answering) << "site.cob"
        << "" << TUploadStatus::Ok << "ok"
        << "Web upload successful."
        << "Web upload successful." << int(NoMAC) << int(DeviceMAC);
    QTest::addRow("firmware, by address alone to no device: recorded by its address, and says so")
        << firmware << int(NeverAnswering) << "site.cob"
        << "" << TUploadStatus::TransferTimeout << "failed"
        << "transfer time-out"
        << "Process failed?" << int(NoMAC) << int(NoMAC);
    QTest::addRow("firmware, another device at the listed address: nothing sent")
        << firmware << int(Answering) << "site.cob"
        << "" << TUploadStatus::Error << "failed"
        << "The device at * answers with the MAC *, not 02-00-00-00-00-AA as listed: nothing "
           "was sent."
        << "The device at * answers with the MAC *, not 02-00-00-00-00-AA as listed: nothing "
           "was sent."
        << int(OtherMAC) << int(OtherMAC);
    QTest::addRow("web, an empty file: refused, nothing sent, nothing recorded")
        << web << int(Answering) << "empty.rom"
        << "" << TUploadStatus::Refused << ""
        << "empty file, nothing to send: *"
        << "empty file, nothing to send: *" << int(DeviceMAC) << int(DeviceMAC);
    QTest::addRow("firmware, a file larger than TFTP carries: refused")
        << firmware << int(Answering) << "huge.rom"
        << "" << TUploadStatus::Refused << ""
        << "file too large for TFTP: * holds 33553920 bytes, at most 33553919 can be sent"
        << "file too large for TFTP: *" << int(DeviceMAC) << int(DeviceMAC);
}

void tst_UploadJob::run()
{
    QFETCH(TUploadKind, kind);
    QFETCH(int, device);
    QFETCH(QString, file);
    QFETCH(QString, stopAt);
    QFETCH(TUploadStatus, status);
    QFETCH(QString, outcome);
    QFETCH(QString, message);
    QFETCH(QString, lastLine);
    QFETCH(int, listed);
    QFETCH(int, recorded);
    REQUIRE_ISOLATED_NETWORK();
    SKIP_WITHOUT_TFTPD();
    const TUploadTimings timings = ShortTimings(device == NeverAnswering ? 3 : 200);
    TRecordingReport report;
    report.StopAt = stopAt;
    const QString folder = ProgramFolder();
    const TUploadRequest request{kind, Address(device), file, MACText(device, listed)};

    TUploadJob job(folder, timings, report.Report());
    const TUploadResult result = job.Run(request);
    // A transfer still running after its passes would go on to its end when the job goes.
    report.Stopping = true;

    QCOMPARE(result.Status, status);
    QVERIFY2(Matches(result.Message, message), qPrintable(result.Message));
    QStringList lines = report.Lines;
    lines.removeAll(QString());
    QVERIFY(!lines.isEmpty());
    QVERIFY2(Matches(lines.last(), lastLine), qPrintable(lines.last()));
    const QString mac = MACText(device, recorded);
    QCOMPARE(result.MAC, mac);
    QVERIFY(result.Started.isValid());
    QVERIFY(result.Seconds > 0);
    QCOMPARE(result.Record.has_value(), !outcome.isEmpty());
    if (!result.Record)
        return;
    const TOperationRecord& record = *result.Record;
    QCOMPARE(record.Operation,
             kind == TUploadKind::Web ? QStringLiteral("upload-web") : QStringLiteral("upload-fw"));
    QCOMPARE(record.IP, request.IP);
    QCOMPARE(record.MAC, mac);
    QCOMPARE(record.File, QDir::toNativeSeparators(folder + file));
    QCOMPARE(record.Sha256,
             file == "site.cob"
                 ? QString(QCryptographicHash::hash(m_contents, QCryptographicHash::Sha256).toHex())
                 : QString());
    QCOMPARE(record.Started, result.Started);
    QCOMPARE(record.Seconds, result.Seconds);
    QCOMPARE(record.Outcome, outcome);
    QCOMPARE(record.Message,
             mac.isEmpty()
                 ? result.Message + QStringLiteral(" (the history records it by its address alone)")
                 : result.Message);
}

void tst_UploadJob::notStarted()
{
    const QString folder = ProgramFolder();
    const TUploadRequest request{TUploadKind::Firmware, "10.77.0.9", "site.cob", MAC};

    const TUploadResult result = UploadNotStarted(folder, request);

    QCOMPARE(result.Status, TUploadStatus::NotStarted);
    QVERIFY(!result.Succeeded());
    QCOMPARE(result.Summary(), QStringLiteral("not started"));
    QVERIFY(result.Record);
    QCOMPARE(result.Record->Outcome, QStringLiteral("not_started"));
    QCOMPARE(result.Record->Operation, QStringLiteral("upload-fw"));
    QCOMPARE(result.Record->IP, request.IP);
    QCOMPARE(result.Record->MAC, MAC);
    QCOMPARE(result.Record->File, QDir::toNativeSeparators(folder + "site.cob"));
    QVERIFY(!result.Record->Started.isValid());
}

// A runner thread made earlier in another network namespace never takes the job: it would send
// into that namespace's network.
void tst_UploadJob::runsInTheNamespaceOfItsSubmitter()
{
    REQUIRE_ISOLATED_NETWORK();
    SKIP_WITHOUT_TFTPD();
    TTestNetns other(QStringLiteral("other"));
    QVERIFY2(other.Problem().isEmpty(), qPrintable(other.Problem()));
    TJobRunner runner(1);
    QSemaphore release;
    // A job from that namespace holds the runner's one thread there.
    QVERIFY(other.Enter());
    runner.Submit({[&] { release.acquire(); }, {}, {}});
    other.Leave();
    TUploadResult result;
    bool done = false;
    runner.Submit(
        {[&] {
             TRecordingReport report;
             result = TUploadJob(ProgramFolder(), ShortTimings(200), report.Report())
                          .Run({TUploadKind::Firmware, Address(Answering), "site.cob", QString()});
         },
         [&] { done = true; },
         {}});
    QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
    release.release();
    runner.WaitForAll();
    QCOMPARE(result.Status, TUploadStatus::Ok);
}

QTEST_GUILESS_MAIN(tst_UploadJob)
#include "tst_uploadjob.moc"
