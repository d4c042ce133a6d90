#include "device/uAdapterPorts.h"
#include "device/uAdapters.h"
#include "ipassign/uAddressChange.h"
#include "pipeline/uTftpClient.h"
#include "settings/uApplicationSpecifical.h"
#include "support/NetIsolation.h"
#include "support/TDeviceBed.h"
#include "support/ui/ListRows.h"
#include "support/ui/PipelineEnds.h"
#include "support/ui/TFakeDialogs.h"
#include "ui/uMain.h"
#include "ui/uXFindDevice.h"
#include "util/uDemoNetwork.h"
#include "util/uErrors.h"
#include "util/uIcmpEcho.h"
#include "util/uMiscUtils.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// The whole test runs inside the demo network, made before the application object, as the
// program makes it.
std::unique_ptr<Demo::TDemoNetwork> DemoNetwork;

const QString FirstDevice = QStringLiteral("192.168.1.50");
// The longest one echo may take; it must stay well below the waits of 3 s and 10 s that ask again
// and again through Answers.
constexpr int EchoTimeoutMs = 300;

// The ten devices as the find-device window and `find` show them, in address order.
QList<QStringList> DemoRows()
{
    // The last byte of each MAC address is the last number of the IP address in hexadecimal: 50 is
    // 32, 59 is 3B. The last two rows are devices whose type and firmware stay unknown, the first
    // of them without a description too.
    return {
        {"192.168.1.50", "02-00-5E-D0-10-32", "1-4-5.03", "Kv100", "Boiler room"},
        {"192.168.1.51", "02-00-5E-D0-10-33", "1-4-4.12", "Kv104", "Cold store"},
        {"192.168.1.52", "02-00-5E-D0-10-34", "1-4-6.00", "Kv103", "Greenhouse north"},
        {"192.168.1.53", "02-00-5E-D0-10-35", "4-4-2.00", "Kv108", "Water tank level"},
        {"192.168.1.54", "02-00-5E-D0-10-36", "4-4-1.07", "Kv109", "Pump station"},
        {"192.168.1.55", "02-00-5E-D0-10-37", "2-6-0.01", "LAN adapter", "LAN adapter hall B"},
        {"192.168.1.56", "02-00-5E-D0-10-38", "3-5-1.02", "Kv200", "Data logger line 1"},
        {"192.168.1.57", "02-00-5E-D0-10-39", "5-5-2.10", "Kv205", "Data logger line 2"},
        {"192.168.1.58", "02-00-5E-D0-10-3A", "N/A", "N/A", "N/A"},
        {"192.168.1.59", "02-00-5E-D0-10-3B", "N/A", "N/A", "Short type reply"},
    };
}

QElapsedTimer Started()
{
    // Returns a clock that already runs, so that a test can keep it const.
    QElapsedTimer clock;
    clock.start();
    return clock;
}

bool Answers(const QString& address)
{
    // Only a reply counts; any other outcome, a timeout included, reads as silence.
    return IcmpEchoTo(QHostAddress(address), EchoTimeoutMs).Outcome == TEchoOutcome::Reply;
}

// Sends content to the device by TFTP under remoteName; true when the client saw it through.
bool PutToDevice(const QString& device, const QString& remoteName, const QByteArray& content)
{
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("upload")));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    file.close();
    TTftpClient client;
    QSignalSpy finished(&client, &TTftpClient::Finished);
    client.Put(device, file.fileName(), remoteName);
    return finished.wait(10000) && finished.first().first().toBool();
}

// What the device at that address stored under remoteName.
QByteArray Stored(const QString& device, const QString& remoteName)
{
    QFile stored(QDir(DemoNetwork->StoreFolder()).filePath(device + '/' + remoteName));
    return stored.open(QIODevice::ReadOnly) ? stored.readAll() : QByteArray();
}

} // namespace

class tst_Demo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void findDeviceListsEveryKind();
    void uploadIsStoredAndDeviceRestarts();
    void webUploadFromTheMainWindow();
    void cliUploadSeesRestart();
    void cliArpWayMovesDevice();
    void cliBuildWithStandInConverter();
    void tftpRequestsRefused_data();
    void tftpRequestsRefused();
    void movedDeviceTakesUploadsAtItsNewAddress();
    void cliFindListsEveryKind_data();
    void cliFindListsEveryKind();
    void cliKeepsToTheDemosOwnHistory();
    void refusedWhereNoNamespaceCanBeMade_data();
    void refusedWhereNoNamespaceCanBeMade();
    void argumentsCheckedBeforeTheDemoNetwork();

private:
    // Holds the settings file and the main window's upload file; it is removed with the test
    // object.
    QTemporaryDir m_programFolder;
};

void tst_Demo::initTestCase()
{
    REQUIRE_ISOLATED_NETWORK();
    // When initTestCase fails, Qt Test runs none of the test functions, so they need not check the
    // folder again.
    QVERIFY(m_programFolder.isValid());
}

void tst_Demo::findDeviceListsEveryKind()
{
    TFakeDialogs dialogs;
    const TfFindDevice window(SettingsFilePath(m_programFolder.path() + '/'),
                              m_programFolder.path());
    QCOMPARE(SortedRows(window), DemoRows());
}

// A web upload is stored, then the device is away for a while, ICMP echo included, as a module
// that restarts.
void tst_Demo::uploadIsStoredAndDeviceRestarts()
{
    QVERIFY(Answers(FirstDevice));
    const QByteArray content = QByteArray(1500, 'w') + "end";
    QVERIFY(PutToDevice(FirstDevice, QStringLiteral("WEB1"), content));
    QCOMPARE(Stored(FirstDevice, QStringLiteral("WEB1")), content);
    QTRY_VERIFY_WITH_TIMEOUT(!Answers(FirstDevice), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(Answers(FirstDevice), 10000);
}

// The main window's web upload runs through in the demo: the transfer, the device's restart and
// the wait for it.
void tst_Demo::webUploadFromTheMainWindow()
{
    TFakeDialogs dialogs;
    const QString programFolder = m_programFolder.path() + QLatin1Char('/');
    const QByteArray content(20000, 'p');
    QFile web(programFolder + QStringLiteral("site.cob"));
    QVERIFY(web.open(QIODevice::WriteOnly));
    web.write(content);
    web.close();
    const QString device = QStringLiteral("192.168.1.53");

    TfDovrel window(programFolder);
    window.UploadTimings.RestartSettleMs = 200;
    window.EdtIP->setText(device);
    window.EdtWebFile->setText(QStringLiteral("site.cob"));
    // The bar's texts as the wait goes through the restart: silence, then the device's answer.
    QStringList phases;
    connect(window.PipelineProgress, &QProgressBar::valueChanged, this, [&] {
        const QString text = window.PipelineProgress->format();
        if (!text.isEmpty() && (phases.isEmpty() || phases.last() != text))
            phases.append(text);
    });
    const QElapsedTimer clock = Started();
    window.BtnUploadWebClick();
    QVERIFY(PipelineEnds(window));
    const QStringList lines = window.Info->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(
        lines.mid(lines.indexOf("Device restart...")),
        QStringList({"Device restart...", "Device restart done.", "Web upload successful.", ""}));
    QCOMPARE(phases.mid(phases.indexOf("Waiting for the device to restart")),
             QStringList({"Waiting for the device to restart",
                          "Device restarting, attempt %v of %m", "Device back, 1 s to go"}));
    // The device is away about 4 s: the wait cannot have ended before it was back.
    QVERIFY2(clock.elapsed() > 4000, qPrintable(QString::number(clock.elapsed())));
    QFile stored(QDir(DemoNetwork->StoreFolder()).filePath(device + QStringLiteral("/WEB1")));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), content);
}

// The command line's upload waits through the same restart.
void tst_Demo::cliUploadSeesRestart()
{
    QTemporaryDir folder;
    QFile web(folder.filePath(QStringLiteral("site.cob")));
    QVERIFY(web.open(QIODevice::WriteOnly));
    web.write(QByteArray(5000, 'c'));
    web.close();
    QProcess cli;
    // Started before the process, so the time covers its start and the transfer as well as the
    // waits.
    const QElapsedTimer clock = Started();
    cli.start(QStringLiteral(DOVREL_CLI),
              {"--demo", "upload-web", "--ip", "192.168.1.54", web.fileName()});
    // Must be longer than the transfer, the restart and the pause of 8 s together.
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    const QStringList lines = QString::fromLocal8Bit(cli.readAllStandardOutput()).split('\n');
    QCOMPARE(lines.mid(lines.indexOf("Device restart...")),
             QStringList(
                 {"Device restart...", "Device restart done.", "Web upload successful.", "", ""}));
    // Away about 4 s, then the pause of 8 s.
    QVERIFY2(clock.elapsed() > 12000, qPrintable(QString::number(clock.elapsed())));
}

// The demo's devices take an address by the ARP way, as a module does.
void tst_Demo::cliArpWayMovesDevice()
{
    QProcess cli;
    cli.start(QStringLiteral(DOVREL_CLI),
              {"--demo", "set-ip", "--mac", "02-00-5E-D0-10-33", "--ip", "192.168.1.71", "--arp"});
    QVERIFY(cli.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(cli.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(cli.readAllStandardError());
    // Both outputs go into the message, since the exit code alone would not tell which step
    // failed.
    QVERIFY2(cli.exitCode() == 0, qPrintable(out + err));
    QVERIFY2(out.contains("The device answers at 192.168.1.71."), qPrintable(out));
}

// The demo's stand-in for the converter makes the build work without the real one; outside the
// demo nothing finds it.
void tst_Demo::cliBuildWithStandInConverter()
{
    QTemporaryDir program;
    const QDir shipped = QFileInfo(QStringLiteral(DOVREL_CLI)).dir();
    QVERIFY(QDir(program.path()).mkpath(QStringLiteral("demo")));
    QVERIFY(QDir(program.path()).mkpath(QStringLiteral("pages")));
    for (const char* file : {"dovrel-cli", "dovrel-devsim", "demo/web2cob.exe"})
        QVERIFY2(QFile::copy(shipped.filePath(file), program.filePath(file)), file);
    QFile page(program.filePath(QStringLiteral("pages/index.htm")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<html>demo</html>");
    page.close();
    const auto build = [&program](const QStringList& demo) {
        QProcess cli;
        cli.setWorkingDirectory(program.path());
        cli.start(program.filePath(QStringLiteral("dovrel-cli")),
                  demo + QStringList{"build", "--source", "pages"});
        cli.waitForFinished(60000);
        return std::make_pair(cli.exitCode(), QString::fromLocal8Bit(cli.readAllStandardOutput() +
                                                                     cli.readAllStandardError()));
    };
    const auto [outsideCode, outside] = build({});
    QCOMPARE(outsideCode, 1);
    QVERIFY2(outside.contains("The converter \"web2cob.exe\" was not found"), qPrintable(outside));
    const auto [demoCode, printed] = build({"--demo"});
    QCOMPARE(demoCode, 0);
    QVERIFY2(
        printed.contains("web2cob (the demo's stand-in, not the real converter): packing pages"),
        qPrintable(printed));
    QVERIFY2(printed.contains("Web file created successful."), qPrintable(printed));
    QFile made(program.filePath(QStringLiteral("cob/pages/pages_WEB1_01.cob")));
    QVERIFY(made.open(QIODevice::ReadOnly));
    QCOMPARE(made.readAll(), QByteArray("DOVREL-DEMO-COB 1\nindex.htm\n17\n<html>demo</html>"));
}

void tst_Demo::tftpRequestsRefused_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("errorCode");

    // The length is given because the packets hold zero bytes; without it QByteArray would stop at
    // the first one. The second byte is TFTP's operation, 2 to write and 1 to read, and the number
    // after the row is the error code expected: 2 access violation, 0 not defined, 4 illegal
    // operation.
    QTest::addRow("a name that climbs out of the device's folder")
        << QByteArray("\x00\x02../WEB1\x00octet\x00", 17) << 2;
    // The literal is split after \x02, since the "a" would otherwise be read as a further
    // hexadecimal digit of the escape.
    QTest::addRow("a name with a folder") << QByteArray("\x00\x02"
                                                        "a/WEB1\x00octet\x00",
                                                        16)
                                          << 2;
    QTest::addRow("netascii mode") << QByteArray("\x00\x02WEB1\x00netascii\x00", 17) << 0;
    QTest::addRow("a read request") << QByteArray("\x00\x01WEB1\x00octet\x00", 13) << 4;
}

// What a device cannot take is refused with an error packet, and nothing is stored.
void tst_Demo::tftpRequestsRefused()
{
    QFETCH(QByteArray, request);
    QFETCH(int, errorCode);
    const QString device = QStringLiteral("192.168.1.51");
    QUdpSocket socket;
    // Port 0 lets the system choose a free one, to which the device sends its reply.
    QVERIFY(socket.bind(QHostAddress::AnyIPv4, 0));
    socket.writeDatagram(request, QHostAddress(device), 69);
    QVERIFY(socket.waitForReadyRead(3000));
    const QByteArray reply = socket.receiveDatagram().data();
    // An error packet has two bytes of operation, two of error code and a message that ends with a
    // zero byte, so at least five.
    QVERIFY(reply.size() >= 5);
    // Operation 5 is TFTP's error; with code 2 the four bytes are 00 05 00 02.
    QCOMPARE(reply.left(4), QByteArray("\x00\x05\x00", 3) + char(errorCode));
    QVERIFY(!QDir(QDir(DemoNetwork->StoreFolder()).filePath(device)).exists());
}

// A module serves TFTP at whatever address it has: a device moved by the IP-SETUP command takes
// an upload at its new address, as the operator who was told "The device answers at ..." expects.
void tst_Demo::movedDeviceTakesUploadsAtItsNewAddress()
{
    const QString moved = QStringLiteral("192.168.1.77");
    TAdapterPorts ports(SearchAdapters());
    QVERIFY(
        BroadcastIPSetup(ports, *ParseMAC(QStringLiteral("02-00-5E-D0-10-39")), moved).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(Answers(moved), 10000);
    const QByteArray image(2000, 'f');
    QVERIFY(PutToDevice(moved, QStringLiteral("X5"), image));
    QCOMPARE(Stored(moved, QStringLiteral("X5")), image);
}

void tst_Demo::cliFindListsEveryKind_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addRow("--demo before the command") << QStringList{"--demo", "find", "--json"};
    QTest::addRow("--demo among the command's options") << QStringList{"find", "--json", "--demo"};
}

// The command line makes a demo network of its own, from inside this one.
void tst_Demo::cliFindListsEveryKind()
{
    QFETCH(QStringList, arguments);
    QProcess cli;
    cli.start(QStringLiteral(DOVREL_CLI), arguments);
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);
    // Output that is no JSON array gives an empty one here, and the comparison of the rows then
    // fails.
    const QJsonArray devices = QJsonDocument::fromJson(cli.readAllStandardOutput()).array();
    QList<QStringList> rows;
    for (const QJsonValue& device : devices) {
        const QJsonObject fields = device.toObject();
        // JSON has null where the list shows "N/A".
        const auto text = [&fields](const char* name) {
            // A missing key gives an undefined value, which is not null: it becomes an empty
            // string and fails the comparison instead of passing as "N/A".
            const QJsonValue value = fields.value(QLatin1String(name));
            return value.isNull() ? QStringLiteral("N/A") : value.toString();
        };
        rows.append({text("ip"), text("mac"), text("firmware"), text("type"), text("description")});
        // 60 characters are 30 bytes of reply at two digits each, also for the devices of unknown
        // type.
        QCOMPARE(fields[QStringLiteral("reply_hex")].toString().size(), 60);
    }
    // Sorts by address, the first field, to match DemoRows; the order in which the command line
    // lists the devices is therefore not tested. Sorting as text is enough, as the addresses are
    // equally long.
    std::sort(rows.begin(), rows.end());
    QCOMPARE(rows, DemoRows());
}

// The demo's operations go into a history of its own, never into the real one; an upload by
// address records the MAC that the device told.
void tst_Demo::cliKeepsToTheDemosOwnHistory()
{
    QTemporaryDir data;
    QTemporaryDir folder;
    QFile image(folder.filePath(QStringLiteral("image.rom")));
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.write(QByteArray(3000, 'i'));
    image.close();
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(DOVREL_CLI),
              {"--demo", "upload-fw", "--ip", "192.168.1.56", image.fileName()});
    QVERIFY(cli.waitForFinished(60000));
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
    const QString real = data.filePath(QStringLiteral("KorvoLoggers/Dovrel/"));
    QVERIFY(!QFileInfo::exists(real + QStringLiteral("history.jsonl")));
    QFile demo(real + QStringLiteral("demo/history.jsonl"));
    QVERIFY(demo.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = demo.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    const QJsonObject record = QJsonDocument::fromJson(lines.first()).object();
    QCOMPARE(record["ip"].toString(), QStringLiteral("192.168.1.56"));
    QCOMPARE(record["mac"].toString(), QStringLiteral("02-00-5E-D0-10-38"));
    QCOMPARE(record["outcome"].toString(), QStringLiteral("ok"));
}

void tst_Demo::refusedWhereNoNamespaceCanBeMade_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("name");
    QTest::addRow("window program") << DOVREL_PROGRAM << "--demo"
                                    << "dovrel";
    // The arguments are one string because they become part of a shell command, where the shell
    // splits them at the blank.
    QTest::addRow("command line") << DOVREL_CLI << "--demo find"
                                  << "dovrel-cli";
}

// With the user namespaces of its user used up, the system honestly refuses the private network.
void tst_Demo::refusedWhereNoNamespaceCanBeMade()
{
    QFETCH(QString, program);
    QFETCH(QString, arguments);
    QFETCH(QString, name);
    QProcess dovrel;
    // unshare makes a user namespace in which the process is root and may set the limit to 0. exec
    // then replaces the shell, so the exit code and the output are the program's own. Its path
    // comes as $0 in quotes, so blanks in it do no harm.
    dovrel.start(
        QStringLiteral("unshare"),
        {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--net"),
         QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("echo 0 > /proc/sys/user/max_user_namespaces && exec \"$0\" ") + arguments,
         program});
    QVERIFY(dovrel.waitForFinished(20000));
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    QCOMPARE(dovrel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(dovrel.exitCode(), 1);
    const QString error = QString::fromLocal8Bit(dovrel.readAllStandardError());
    QVERIFY2(error.startsWith(name + QStringLiteral(": --demo needs a private network")),
             qPrintable(error));
    // One line break: the refusal is a single line, with nothing of the libraries around it.
    QCOMPARE(error.count(QLatin1Char('\n')), 1);
    QVERIFY(dovrel.readAllStandardOutput().isEmpty());
}

// A slip in the arguments is told at once, before the demo network is made: even where none can
// be made, the run ends with the slip's exit code 2 and line.
void tst_Demo::argumentsCheckedBeforeTheDemoNetwork()
{
    QProcess cli;
    cli.start(QStringLiteral("unshare"),
              {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--net"),
               QStringLiteral("sh"), QStringLiteral("-c"),
               QStringLiteral("echo 0 > /proc/sys/user/max_user_namespaces && exec \"$0\" --demo "
                              "upload-web --ip 192.168.1.50 nothing.cob"),
               QStringLiteral(DOVREL_CLI)});
    QVERIFY(cli.waitForFinished(20000));
    QCOMPARE(cli.exitCode(), 2);
    QCOMPARE(QString::fromLocal8Bit(cli.readAllStandardError()),
             QStringLiteral("dovrel-cli: no such file: \"nothing.cob\"\n"));
}

int main(int argc, char* argv[])
{
    try {
        // Without the network no test can run, so a failure here ends the program with 1 before Qt
        // Test starts.
        DemoNetwork = Demo::StartDemoNetwork(TDeviceBed::simulatorProgram());
    } catch (const EDovrelError& error) {
        std::fprintf(stderr, "tst_demo: no demo network: %s\n", qPrintable(error.text()));
        return 1;
    }
    QApplication application(argc, argv);
    tst_Demo test;
    const int result = QTest::qExec(&test, argc, argv);
    // Ended here, while the application object still exists; left to the global's destructor, it
    // would end only after main had returned.
    DemoNetwork.reset();
    return result;
}

#include "tst_demo.moc"
