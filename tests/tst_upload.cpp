#include "pipeline/uUpload.h"
#include "settings/uHistory.h"
#include "support/NetIsolation.h"
#include "support/RandomBytes.h"
#include "support/TestNetns.h"
#include "support/ui/PipelineEnds.h"
#include "support/ui/TFakeDialogs.h"
#include "ui/uMain.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <QTextBlock>
#include <QThread>

#include <functional>
#include <memory>

namespace {

// The device: tftpd-hpa on a bridge address of the test's own namespace. A second address
// takes write requests and never answers them.
const QString DeviceIp = QStringLiteral("10.77.0.1");
// initTestCase binds a socket here that is not read, so a client gets neither a reply nor a "port
// unreachable" error.
const QString SilentIp = QStringLiteral("10.77.0.2");
const QString WebLine = QStringLiteral("Web upload...   \\");
// Built from DeviceIp, so it has to stay below it: constants of one source file are initialized in
// the order they are written.
const QString DeviceLine = QStringLiteral("Device address: ") + DeviceIp;

// Every state the progress bar was given, taken when its value changes.
class TProgressWatch
{
public:
    struct TFrame
    {
        QString Format;
        int Value;
        int Maximum;
    };

    // m_context is the receiver, so the connection ends with the watch and the lambda cannot run
    // on a destroyed object. The bar has to outlive the use made of the watch.
    explicit TProgressWatch(QProgressBar* bar)
    {
        QObject::connect(bar, &QProgressBar::valueChanged, &m_context, [this, bar](int value) {
            // Text and maximum are read at the moment the value changes. A value set before its
            // own text would thus be stored under the previous phase, which webFileLands would
            // notice.
            m_frames.append({bar->format(), value, bar->maximum()});
        });
    }
    // The highest value and maximum shown under a text.
    QPair<int, int> Highest(const QString& format) const
    {
        // Starts at 0 and 0, which is also the result for a text that was not shown.
        QPair<int, int> highest;
        for (const TFrame& frame : m_frames) {
            if (frame.Format == format)
                highest = {qMax(highest.first, frame.Value), qMax(highest.second, frame.Maximum)};
        }
        return highest;
    }
    // The texts in the order shown, each once for as long as it stood; the bar without a text
    // is the operation's start and end.
    QStringList Phases() const
    {
        QStringList phases;
        for (const TFrame& frame : m_frames) {
            // Only neighbouring repeats are merged: A, A, B, A gives A, B, A. Frames without text
            // are passed over and do not split a phase.
            if (!frame.Format.isEmpty() && (phases.isEmpty() || phases.last() != frame.Format))
                phases.append(frame.Format);
        }
        return phases;
    }
    const QList<TFrame>& Frames() const { return m_frames; }

private:
    QObject m_context;
    QList<TFrame> m_frames;
};

const QString BytesFormat = QStringLiteral("%v of %m bytes");
const QString SilenceFormat = QStringLiteral("Waiting for the device to restart");
const QString RestartFormat = QStringLiteral("Device restarting, attempt %v of %m");
const QString NotSeenFormat = QStringLiteral("Waiting for the device, attempt %v of %m");
// The test bed's address answers echo all along unless a test silences it; the window's limit for
// the silence is 1.5 s here.
const QString NotSeenLine =
    QStringLiteral("The device still answered 1.5 s after the transfer: its restart was not seen.");
// The bed's addresses have no device to tell its MAC, so the history records them by address.
const QString ByAddressAlone = QStringLiteral(" (the history records it by its address alone)");

} // namespace

class tst_Upload : public TWindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void restartDecidesRecord_data();
    void restartDecidesRecord();
    void earlyStops_data();
    void earlyStops();
    void webFileLands_data();
    void webFileLands();
    void emptyFileRefused_data();
    void emptyFileRefused();
    void uploadsGoIntoHistory();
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
    void exitAnsweredNoKeepsUploading_data();
    void exitAnsweredNoKeepsUploading();
    void addressReadOnce_data();
    void addressReadOnce();
    void openersDisabledDuringUpload();
    void focusAfterUpload_data();
    void focusAfterUpload();
    void transferGoesOnWhileWindowIsBusy();

private:
    QString ProgramFolder() const { return m_program->path() + QLatin1Char('/'); }
    QString WriteInProgram(const QString& name, const QByteArray& contents) const;
    void OpenWindow(const QString& ip, const QString& historyFolder = QString());
    // A web file of size random bytes in the window's field; returns its name, and its contents
    // in m_webFile.
    QString OpenWithWebFile(const QString& ip, int size, const QString& historyFolder = QString());
    void EchoAnswered(bool answered);
    // Runs action once, from the event loop, as soon as the memo's last line reads line.
    void AtLine(const QString& line, const std::function<void()>& action);
    QStringList InfoLines() const;
    QByteArray Served(const QString& remoteName) const;

    std::unique_ptr<TTestNetns> m_bed;
    QTemporaryDir m_served;
    std::unique_ptr<QUdpSocket> m_silent;
    std::unique_ptr<QTemporaryDir> m_program;
    std::unique_ptr<TfDovrel> m_window;
    // Filled by OpenWithWebFile, for comparison with what Served returns after the upload.
    QByteArray m_webFile;
};

void tst_Upload::initTestCase()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(m_served.isValid());
    m_bed = std::make_unique<TTestNetns>(QStringLiteral("upload"));
    const QStringList bridge{"ip", "link", "add", "dvlbr0", "type", "bridge"};
    // The first failing step ends the chain and Problem supplies the message. Both addresses exist
    // before Enter, since the socket below and tftpd bind to them.
    QVERIFY2(m_bed->Exec(bridge) &&
                 m_bed->Exec({"ip", "addr", "add", DeviceIp + "/24", "dev", "dvlbr0"}) &&
                 m_bed->Exec({"ip", "addr", "add", SilentIp + "/24", "dev", "dvlbr0"}) &&
                 m_bed->Exec({"ip", "link", "set", "dvlbr0", "up"}) && m_bed->Enter(),
             qPrintable(m_bed->Problem()));
    REQUIRE_ISOLATED_NETWORK();
    m_silent = std::make_unique<QUdpSocket>();
    // Kept open for the whole run. Bound to SilentIp alone, it does not collide with tftpd, which
    // takes the same port on DeviceIp.
    QVERIFY(m_silent->bind(QHostAddress(SilentIp), 69));
    // Without a server the cases that need one are skipped; the others run all the same.
    if (!TftpdProblem().isEmpty())
        return;
    // With --secure the served folder is the server's root, so the remote names WEB1 and X5 are
    // files directly in m_served. --create lets them come into being with the first upload.
    QProcess* tftpd =
        m_bed->Start({"/usr/sbin/in.tftpd", "--foreground", "--secure", "--create", "--user",
                      "root", "--address", DeviceIp + ":69", m_served.path()});
    QVERIFY2(tftpd->waitForStarted(), qPrintable(tftpd->errorString()));
    // tftpd is ready once it answers: a read of a missing file gets its error back.
    QUdpSocket probe;
    // Each try sends the read request again and waits up to 100 ms, because a request sent before
    // tftpd listens gets lost.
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
    StartWindowTest();
    // The echo setting belongs to the namespace and outlasts a case, so one that ended with the
    // device silent would otherwise pass that on to the next.
    EchoAnswered(true);
}

void tst_Upload::cleanup()
{
    // The window goes before its program folder is deleted, because it still writes there:
    // closingEndsOperation finds dvl.ini once the window is gone.
    m_window.reset();
    m_program.reset();
    EndWindowTest();
}

// Creates missing subfolders, so a name such as "fw dir/image.rom" works. The file is closed on
// return and can be read by the upload at once. A failure ends the whole program, since the
// callers have no use for a missing file.
QString tst_Upload::WriteInProgram(const QString& name, const QByteArray& contents) const
{
    const QString path = ProgramFolder() + name;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void tst_Upload::OpenWindow(const QString& ip, const QString& historyFolder)
{
    m_window = std::make_unique<TfDovrel>(ProgramFolder(),
                                          TApplicationFolders{.DataFolder = historyFolder});
    m_window->EdtIP->setText(ip);
    TUploadTimings& timings = m_window->UploadTimings;
    // Short passes, so that a finished transfer is noticed soon, but the transfer budgets of the
    // real passes: a 1 MB transfer in the sanitizer build on a busy machine takes seconds.
    const TUploadTimings real;
    timings.PassMs = 100;
    timings.WebPasses = int(real.WebPasses * real.PassMs / timings.PassMs);
    timings.FirmwarePasses = int(real.FirmwarePasses * real.PassMs / timings.PassMs);
    timings.SilenceLimitMs = 1500;
    timings.RestartTries = 3;
    timings.EchoTimeoutMs = 200;
    timings.EchoPauseMs = 300;
    timings.RestartSettleMs = 200;
}

QString tst_Upload::OpenWithWebFile(const QString& ip, int size, const QString& historyFolder)
{
    const QString name = QStringLiteral("site.cob");
    m_webFile = RandomBytes(size);
    WriteInProgram(name, m_webFile);
    OpenWindow(ip, historyFolder);
    m_window->EdtWebFile->setText(name);
    return name;
}

// A restarting device is silent to ICMP echo while its TFTP server is still reachable.
void tst_Upload::EchoAnswered(bool answered)
{
    // The kernel setting is inverted: 0 answers echo requests, 1 ignores them. It covers SilentIp
    // as well as DeviceIp, and UDP is not affected, so tftpd goes on serving.
    QVERIFY2(
        m_bed->Exec({"sysctl", "-qw",
                     QStringLiteral("net.ipv4.icmp_echo_ignore_all=%1").arg(answered ? 0 : 1)}),
        qPrintable(m_bed->Problem()));
}

// Has to be called after OpenWindow and before the click. The line must match in full, the file
// name at its end included. What the action captures by reference has to live until it has run,
// which holds for locals of a case that waits in the click.
void tst_Upload::AtLine(const QString& line, const std::function<void()>& action)
{
    // Shared with the lambda, which outlives this call. The flag holds the action to one run
    // although textChanged may come again with the same last line.
    auto done = std::make_shared<bool>(false);
    QPlainTextEdit* info = m_window->Info;
    connect(info, &QPlainTextEdit::textChanged, m_window.get(), [this, done, info, line, action] {
        if (*done || info->document()->lastBlock().text() != line)
            return;
        *done = true;
        // Posted rather than called, so the memo's change is finished before the action closes the
        // window or clicks something. With the window as context, the action is dropped if the
        // window goes first.
        QTimer::singleShot(0, m_window.get(), action);
    });
}

QStringList tst_Upload::InfoLines() const
{
    QStringList lines = m_window->Info->toPlainText().split(QLatin1Char('\n'));
    // The transfer time differs from run to run.
    for (QString& line : lines) {
        // "Transfer successful: 1000 bytes in 0.1 s" becomes "Transfer successful: 1000 bytes".
        // The size stays, so the cases can still check it.
        if (line.startsWith(QLatin1String("Transfer successful: ")))
            line = line.left(line.indexOf(QLatin1String(" in ")));
    }
    return lines;
}

// A missing file gives "(none)" rather than nothing, so it cannot pass for the empty file that
// webFileLands uploads.
QByteArray tst_Upload::Served(const QString& remoteName) const
{
    QFile file(m_served.filePath(remoteName));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// The history keeps what the restart wait made of the upload, as the memo's verdict says it:
// silence after the transfer is taken for the device restarting, even after a transfer time-out.
void tst_Upload::restartDecidesRecord_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("outcome");
    // The memo's verdict, and the history's word on why, which for a failure is its reason.
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("message");
    const QString success = QStringLiteral("Web upload successful.");
    const QString uncertain = QStringLiteral(
        "It is possible to writting process was successful. Please, check your device web site, "
        "if upload was procceed correctly.");
    QTest::addRow("landed, the device answers: ok")
        << DeviceIp << true << "ok" << success << success;
    QTest::addRow("landed, the device stays silent: a restart time-out, still a success")
        << DeviceIp << false << "restart_timeout" << success << success;
    QTest::addRow("transfer timed out, the device answers: failed, though it may have landed")
        << SilentIp << true << "failed" << uncertain << "transfer time-out";
    QTest::addRow("transfer timed out, the device falls silent: taken for its restart")
        << SilentIp << false << "restart_timeout" << success << success;
}

void tst_Upload::restartDecidesRecord()
{
    QFETCH(QString, ip);
    QFETCH(bool, answered);
    QFETCH(QString, outcome);
    QFETCH(QString, verdict);
    QFETCH(QString, message);
    REQUIRE_ISOLATED_NETWORK();
    if (ip == DeviceIp)
        SKIP_WITHOUT_TFTPD();
    WriteInProgram("site.cob", RandomBytes(100));
    QTemporaryDir data;
    OpenWindow(ip, data.path());
    m_window->EdtWebFile->setText("site.cob");
    if (ip == SilentIp)
        m_window->UploadTimings.WebPasses = 3;
    EchoAnswered(answered);
    m_window->BtnUploadWebClick();
    QVERIFY(PipelineEnds(*m_window));
    const QStringList lines = InfoLines();
    QCOMPARE(lines.value(lines.size() - 2), verdict);
    const QList<TOperationRecord> records = THistory(data.path()).Read();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).Outcome, outcome);
    QCOMPARE(records.at(0).Message, message + ByAddressAlone);
}

// The two uploads check in opposite order: web looks at the address first, firmware at the file. A
// row with both fields empty therefore gives a different message for each.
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
    // x5.rom is not created, so the missing address has to be reported before the file is looked
    // for.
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
        QVERIFY(PipelineEnds(*m_window));
    } else {
        m_window->EdtWebFile->setText(file);
        m_window->BtnUploadWebClick();
        QVERIFY(PipelineEnds(*m_window));
    }
    QCOMPARE(InfoLines(), lines);
    QVERIFY(!m_window->PipelineBusy());
}

void tst_Upload::webFileLands_data()
{
    QTest::addColumn<int>("size");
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
    QVERIFY(PipelineEnds(*m_window));
    // A device that never falls silent: said so, then the wait goes on as it always did.
    QCOMPARE(InfoLines(), QStringList({WebLine + name, DeviceLine,
                                       QStringLiteral("Transfer successful: %1 bytes").arg(size),
                                       "Process done.", "", "Device restart...", NotSeenLine,
                                       "Device restart done.", "Web upload successful.", ""}));
    QVERIFY(Served(QStringLiteral("WEB1")) == contents);
    QCOMPARE(progress.Highest(BytesFormat), qMakePair(size, size));
    QCOMPARE(progress.Highest(SilenceFormat).second, 1500);
    // Without a restart seen, the bar claims none.
    QCOMPARE(progress.Highest(NotSeenFormat), qMakePair(1, 4));
    // Each phase has the bar to itself: never a value of one phase under the text of another.
    const QStringList phases{BytesFormat, SilenceFormat, NotSeenFormat,
                             "Device answered, 1 s to go"};
    QCOMPARE(progress.Phases().join(" | "), phases.join(" | "));
    for (const TProgressWatch::TFrame& frame : progress.Frames()) {
        if (frame.Format == BytesFormat)
            QCOMPARE(frame.Maximum, size);
    }
    QVERIFY(!m_window->PipelineProgress->isVisible());
}

void tst_Upload::emptyFileRefused_data()
{
    QTest::addColumn<bool>("firmware");
    QTest::addRow("web file") << false;
    QTest::addRow("firmware image") << true;
}

// A module takes an empty file as it takes any and is left without a web site or firmware: the
// window refuses it with a box and sends nothing.
void tst_Upload::emptyFileRefused()
{
    QFETCH(bool, firmware);
    REQUIRE_ISOLATED_NETWORK();
    SKIP_WITHOUT_TFTPD();
    const QString path = WriteInProgram("empty.cob", QByteArray());
    const QString remoteName = firmware ? QStringLiteral("X5") : QStringLiteral("WEB1");
    QFile::remove(m_served.filePath(remoteName));
    QTemporaryDir data;
    OpenWindow(DeviceIp, data.path());
    m_dialogs->ExpectBox(TFakeDialogs::TKind::Error);
    if (firmware) {
        m_window->EdtFWFile->setText(path);
        m_window->BtnUploadFWClick();
    } else {
        m_window->EdtWebFile->setText("empty.cob");
        m_window->BtnUploadWebClick();
    }
    QVERIFY(PipelineEnds(*m_window));
    const QString refusal =
        QStringLiteral("empty file, nothing to send: \"%1\"").arg(QDir::toNativeSeparators(path));
    QCOMPARE(m_dialogs->Shown().last().Text, refusal);
    QCOMPARE(InfoLines().last(), refusal);
    QVERIFY(!QFileInfo::exists(m_served.filePath(remoteName)));
    QVERIFY(THistory(data.path()).Read().isEmpty());
}

void tst_Upload::uploadsGoIntoHistory()
{
    REQUIRE_ISOLATED_NETWORK();
    SKIP_WITHOUT_TFTPD();
    const QByteArray contents = RandomBytes(700);
    WriteInProgram("site.cob", contents);
    QTemporaryDir data;
    OpenWindow(DeviceIp, data.path());
    m_window->EdtWebFile->setText("site.cob");
    m_window->EdtFWFile->setText(ProgramFolder() + "missing.rom");
    m_window->BtnUploadWebClick();
    QVERIFY(PipelineEnds(*m_window));
    m_window->BtnUploadFWClick();
    QVERIFY(PipelineEnds(*m_window));
    const QList<TOperationRecord> records = THistory(data.path()).Read();
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).Operation, QStringLiteral("upload-web"));
    QCOMPARE(records.at(0).IP, DeviceIp);
    QCOMPARE(records.at(0).File, QDir::toNativeSeparators(ProgramFolder() + "site.cob"));
    QCOMPARE(records.at(0).Sha256,
             QString(QCryptographicHash::hash(contents, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(records.at(0).Outcome, QStringLiteral("ok"));
    QCOMPARE(records.at(0).MAC, QString());
    QCOMPARE(records.at(0).Message, QStringLiteral("Web upload successful.") + ByAddressAlone);
    QVERIFY(records.at(0).Seconds > 0);
    QCOMPARE(records.at(1).Operation, QStringLiteral("upload-fw"));
    QCOMPARE(records.at(1).Outcome, QStringLiteral("failed"));
    QCOMPARE(records.at(1).Sha256, QString());
    QVERIFY2(records.at(1).Message.startsWith("transfer failed: No such local file: "),
             qPrintable(records.at(1).Message));
}

// The restart as a module makes it: answering while it takes the file, silent for a while after,
// then back. The wait sees each step, and the pause runs only once the device is back.
void tst_Upload::deviceAnswersAfterRestart()
{
    REQUIRE_ISOLATED_NETWORK();
    SKIP_WITHOUT_TFTPD();
    const QString name = OpenWithWebFile(DeviceIp, 1000);
    m_window->UploadTimings.RestartTries = 20;
    m_window->UploadTimings.RestartSettleMs = 2000;
    m_window->show();
    const TProgressWatch progress(m_window->PipelineProgress);
    // The device answers the first requests after the transfer, then restarts.
    QProgressBar* bar = m_window->PipelineProgress;
    int answeredBeforeSilence = 0;
    connect(bar, &QProgressBar::valueChanged, m_window.get(), [&] {
        if (bar->format() == SilenceFormat && ++answeredBeforeSilence == 3)
            EchoAnswered(false);
    });
    // It comes back once the bar has shown a second unanswered request of the restart.
    bool back = false;
    connect(bar, &QProgressBar::valueChanged, m_window.get(), [&](int value) {
        if (bar->format() == RestartFormat && value == 3 && !back) {
            back = true;
            EchoAnswered(true);
        }
    });
    m_window->BtnUploadWebClick();
    QVERIFY(PipelineEnds(*m_window));
    QCOMPARE(InfoLines(),
             QStringList({WebLine + name, DeviceLine, "Transfer successful: 1000 bytes",
                          "Process done.", "", "Device restart...", "Device restart done.",
                          "Web upload successful.", ""}));
    QVERIFY2(progress.Highest(RestartFormat).first >= 3,
             qPrintable(QString::number(progress.Highest(RestartFormat).first)));
    // The pause after the answer is counted down.
    QCOMPARE(progress.Phases(), QStringList({BytesFormat, SilenceFormat, RestartFormat,
                                             "Device back, 2 s to go", "Device back, 1 s to go"}));
}

void tst_Upload::deviceNeverAnswers()
{
    REQUIRE_ISOLATED_NETWORK();
    SKIP_WITHOUT_TFTPD();
    QTemporaryDir data;
    const QString name = OpenWithWebFile(DeviceIp, 100, data.path());
    m_window->show();
    EchoAnswered(false);
    const TProgressWatch progress(m_window->PipelineProgress);
    m_window->BtnUploadWebClick();
    QVERIFY(PipelineEnds(*m_window));
    QCOMPARE(InfoLines(), QStringList({WebLine + name, DeviceLine, "Transfer successful: 100 bytes",
                                       "Process done.", "", "Device restart...",
                                       "Device restart timeout elapsed.",
                                       "It is possible you will not connect to device a few time.",
                                       "Wait some seconds after next device connection.",
                                       "Web upload successful.", ""}));
    QCOMPARE(progress.Highest(RestartFormat), qMakePair(4, 4));
    // Successful, as the memo says, but named apart for whoever reads the history.
    const QList<TOperationRecord> records = THistory(data.path()).Read();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).Outcome, QStringLiteral("restart_timeout"));
    QCOMPARE(records.at(0).Message, QStringLiteral("Web upload successful.") + ByAddressAlone);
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
    QVERIFY(PipelineEnds(*m_window));
    const QStringList lines = InfoLines();
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines.mid(0, 2), QStringList({WebLine + name, "Device address: " + ip}));
    QVERIFY2(!lines.at(2).isEmpty() && !lines.at(2).startsWith("Transfer successful"),
             qPrintable(lines.at(2)));
    QCOMPARE(lines.mid(3), QStringList({"Process done.", "", "Web upload failed.", ""}));
}

// The transfer runs out of time in both rows, and the echo decides the ending. An answering device
// keeps the time-out message, while a silent one turns it into the restart time-out.
void tst_Upload::transferTimeout_data()
{
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QStringList>("status");
    QTest::addRow("device answers")
        << true
        << QStringList{NotSeenLine, "Core web upload process timeout exceeded.",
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
    QVERIFY(PipelineEnds(*m_window));
    const QStringList lines = InfoLines();
    // The stopped client may or may not have said a last word.
    const int done = int(lines.indexOf("Process done."));
    QVERIFY2(done == 2 || done == 3, qPrintable(lines.join('|')));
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
    // One pass far longer than any transfer: the transfer's end, not the pass, ends the wait.
    m_window->UploadTimings.PassMs = 120000;
    m_window->UploadTimings.FirmwarePasses = 1;
    m_window->EdtFWFile->setText(QDir::toNativeSeparators(path));
    QElapsedTimer clock;
    clock.start();
    m_window->BtnUploadFWClick();
    QVERIFY(PipelineEnds(*m_window));
    QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::number(clock.elapsed())));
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
    QTest::addColumn<QString>("how");
    QTest::addRow("File, Exit during the transfer, confirmed") << SilentIp << false << "exit";
    QTest::addRow("window closed during the restart wait, confirmed")
        << DeviceIp << true << "close";
    // SIGTERM or SIGINT: the program ends without asking.
    QTest::addRow("system's request during the restart wait") << DeviceIp << true << "system";
}

void tst_Upload::closingEndsOperation()
{
    QFETCH(QString, ip);
    QFETCH(bool, inRestartWait);
    QFETCH(QString, how);
    REQUIRE_ISOLATED_NETWORK();
    if (inRestartWait)
        SKIP_WITHOUT_TFTPD();
    const QString name = OpenWithWebFile(ip, 100);
    m_window->UploadTimings = TUploadTimings();
    m_window->show();
    EchoAnswered(false);
    if (how != "system")
        m_dialogs->ExpectQuestion(true);
    AtLine(inRestartWait ? "Device restart..." : "Device address: " + ip, [&] {
        if (how == "exit")
            m_window->MMExit->trigger();
        else if (how == "close")
            m_window->close();
        else
            m_window->CloseWithoutQuestion();
    });
    QElapsedTimer clock;
    clock.start();
    m_window->BtnUploadWebClick();
    QVERIFY(PipelineEnds(*m_window));
    // The default waits alone would take 30 s for the transfer or about 21 s for the restart.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    if (how != "system") {
        const TFakeDialogs::TShown& question = m_dialogs->Shown().last();
        QVERIFY2(question.Text.startsWith("A web upload to " + ip + " is running."),
                 qPrintable(question.Text));
    }
    const QStringList lines = InfoLines();
    QVERIFY(lines.contains("Process done."));
    QCOMPARE(lines.contains("Device restart..."), inRestartWait);
    QVERIFY(!lines.contains("Web upload successful."));
    QTRY_VERIFY(!m_window->isVisible());
    m_window.reset();
    QVERIFY(QFileInfo::exists(ProgramFolder() + "dvl.ini"));
}

void tst_Upload::exitAnsweredNoKeepsUploading_data()
{
    QTest::addColumn<bool>("byMenu");
    QTest::addRow("File, Exit") << true;
    QTest::addRow("the window's close") << false;
}

void tst_Upload::exitAnsweredNoKeepsUploading()
{
    QFETCH(bool, byMenu);
    REQUIRE_ISOLATED_NETWORK();
    SKIP_WITHOUT_TFTPD();
    OpenWithWebFile(DeviceIp, 100000);
    m_window->show();
    m_dialogs->ExpectQuestion(false);
    AtLine(DeviceLine, [&] {
        if (byMenu)
            m_window->MMExit->trigger();
        else
            m_window->close();
    });
    m_window->BtnUploadWebClick();
    QVERIFY(PipelineEnds(*m_window));
    QCOMPARE(InfoLines().mid(InfoLines().size() - 3),
             QStringList({"Device restart done.", "Web upload successful.", ""}));
    QVERIFY(Served(QStringLiteral("WEB1")) == m_webFile);
    QCOMPARE(m_dialogs->Shown().size(), 1);
    QCOMPARE(m_dialogs->Shown().first().Kind, TFakeDialogs::TKind::Question);
    QCOMPARE(m_dialogs->Shown().first().Text,
             QStringLiteral("A web upload to %1 is running.\r\nStopping it breaks off a transfer "
                            "still under way, which can leave the device without a whole web "
                            "file, and gives up the wait for the device's restart.\r\n\r\n"
                            "Exit anyway?")
                 .arg(DeviceIp));
    QTest::qWait(50); // a close carried out after all would show here
    QVERIFY(m_window->isVisible());
}

void tst_Upload::addressReadOnce_data()
{
    QTest::addColumn<QString>("when");
    QTest::addRow("typed during the transfer") << DeviceLine;
    QTest::addRow("typed during the restart wait") << QStringLiteral("Device restart...");
}

// The device that got the file is the one waited for, whatever the operator types meanwhile.
void tst_Upload::addressReadOnce()
{
    QFETCH(QString, when);
    REQUIRE_ISOLATED_NETWORK();
    SKIP_WITHOUT_TFTPD();
    OpenWithWebFile(DeviceIp, 1024 * 1024);
    m_window->show();
    // Nothing answers at this address: a restart wait that watched it would time out.
    const QString typed = QStringLiteral("10.77.0.99");
    AtLine(when, [&] {
        QVERIFY(m_window->EdtIP->isEnabled());
        m_window->EdtIP->selectAll();
        QTest::keyClicks(m_window->EdtIP, typed);
    });
    m_window->BtnUploadWebClick();
    QVERIFY(PipelineEnds(*m_window));
    QCOMPARE(m_window->EdtIP->text(), typed);
    const QStringList lines = InfoLines();
    QCOMPARE(lines.mid(0, 2), QStringList({WebLine + "site.cob", DeviceLine}));
    QCOMPARE(lines.mid(lines.size() - 3),
             QStringList({"Device restart done.", "Web upload successful.", ""}));
    QVERIFY(Served(QStringLiteral("WEB1")) == m_webFile);
}

// A modal window would hold the upload's waits for as long as it is open.
void tst_Upload::openersDisabledDuringUpload()
{
    REQUIRE_ISOLATED_NETWORK();
    SKIP_WITHOUT_TFTPD();
    OpenWithWebFile(DeviceIp, 1000);
    m_window->show();
    EchoAnswered(false);
    QStringList opened;
    QTimer modalWatch;
    connect(&modalWatch, &QTimer::timeout, this, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened.append(modal->objectName());
            modal->close();
        }
    });
    modalWatch.start(10);
    QList<QPushButton*> openers{m_window->BtnFindDevice, m_window->BtnSelectSource,
                                m_window->BtnWebSource, m_window->BtnCreate,
                                m_window->BtnUploadWeb};
    QList<QAction*> items{m_window->MMHelpReadmeEN, m_window->MMHelpReadmeCZ,
                          m_window->MMHelpAbout};
    bool checked = false;
    AtLine("Device restart...", [&] {
        for (QPushButton* button : std::as_const(openers)) {
            QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
            QTest::mouseClick(button, Qt::LeftButton);
        }
        for (QAction* item : std::as_const(items)) {
            QVERIFY2(!item->isEnabled(), qPrintable(item->objectName()));
            item->trigger();
        }
        // What ends the program, and the address field, stay at hand.
        QVERIFY(m_window->MMExit->isEnabled());
        QVERIFY(m_window->EdtIP->isEnabled());
        checked = true;
    });
    m_window->BtnUploadWebClick();
    QVERIFY(PipelineEnds(*m_window));
    QVERIFY(checked);
    QVERIFY2(opened.isEmpty(), qPrintable(opened.join(", ")));
    QCOMPARE(InfoLines().mid(InfoLines().size() - 2), QStringList({"Web upload successful.", ""}));
    for (QPushButton* button : std::as_const(openers))
        QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
    for (QAction* item : std::as_const(items))
        QVERIFY2(item->isEnabled(), qPrintable(item->objectName()));
}

void tst_Upload::focusAfterUpload_data()
{
    QTest::addColumn<bool>("operatorMovesFocus");
    QTest::addRow("back on the button that started the upload") << false;
    QTest::addRow("left where the operator put it meanwhile") << true;
}

void tst_Upload::focusAfterUpload()
{
    QFETCH(bool, operatorMovesFocus);
    REQUIRE_ISOLATED_NETWORK();
    SKIP_WITHOUT_TFTPD();
    OpenWithWebFile(DeviceIp, 1000);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QWidget* during = nullptr;
    AtLine("Device restart...", [&] {
        during = m_window->focusWidget();
        if (operatorMovesFocus)
            m_window->EdtIP->setFocus();
    });
    m_window->BtnUploadWeb->setFocus();
    QTest::keyClick(m_window->BtnUploadWeb, Qt::Key_Space);
    QVERIFY(PipelineEnds(*m_window));
    QCOMPARE(InfoLines().mid(InfoLines().size() - 2), QStringList({"Web upload successful.", ""}));
    QCOMPARE(during, m_window->Info);
    QCOMPARE(m_window->focusWidget(), operatorMovesFocus
                                          ? static_cast<QWidget*>(m_window->EdtIP)
                                          : static_cast<QWidget*>(m_window->BtnUploadWeb));
}

// The window's thread stops handling events as soon as the transfer has begun; the file lands
// whole all the same, and the memo gets its lines in order once the window goes on.
void tst_Upload::transferGoesOnWhileWindowIsBusy()
{
    REQUIRE_ISOLATED_NETWORK();
    SKIP_WITHOUT_TFTPD();
    const int size = 4 * 1024 * 1024;
    OpenWithWebFile(DeviceIp, size);
    QFile::remove(m_served.filePath(QStringLiteral("WEB1")));
    qint64 landedWhileBusy = -1;
    QProgressBar* bar = m_window->PipelineProgress;
    connect(bar, &QProgressBar::valueChanged, m_window.get(), [&] {
        if (landedWhileBusy >= 0 || bar->format() != BytesFormat)
            return;
        const QFileInfo served(m_served.filePath(QStringLiteral("WEB1")));
        QDeadlineTimer deadline(60000);
        while (QFileInfo(served.filePath()).size() < size && !deadline.hasExpired())
            QThread::msleep(10);
        landedWhileBusy = QFileInfo(served.filePath()).size();
    });
    m_window->BtnUploadWebClick();
    QVERIFY(PipelineEnds(*m_window));
    QCOMPARE(landedWhileBusy, qint64(size));
    QCOMPARE(InfoLines(), QStringList({WebLine + "site.cob", DeviceLine,
                                       QStringLiteral("Transfer successful: %1 bytes").arg(size),
                                       "Process done.", "", "Device restart...", NotSeenLine,
                                       "Device restart done.", "Web upload successful.", ""}));
    QVERIFY(Served(QStringLiteral("WEB1")) == m_webFile);
}

// The window needs a QApplication, which this macro creates before the cases run.
QTEST_MAIN(tst_Upload)
#include "tst_upload.moc"
