// The device simulator itself: its replies' layouts, its faults, the IP-SETUP record and the
// address change, in both beds. The bytes are written out here by hand, apart from any codec.

#include "support/NetIsolation.h"
#include "support/TDeviceBed.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

// Both types are used as data columns, which Qt Test stores in its meta-type system.
Q_DECLARE_METATYPE(TDeviceBed::TMode)
Q_DECLARE_METATYPE(TSimDevice)

namespace {

// Requests go to this port, and the devices must also answer from it.
constexpr quint16 DevicePort = 30718;
// Expected replies get ample time even on a loaded machine; after them, anything more within the
// program's own 200 ms wait would be an extra reply.
constexpr int ExpectedWithinMs = 5000;
constexpr int ExtraWithinMs = 200;

const QHostAddress Everyone(QStringLiteral("255.255.255.255"));

// Three zero bytes and the code. The matching reply carries the next code at the same place: E4
// gives E5, E6 gives E7 and F6 gives F7.
QByteArray Request(quint8 code)
{
    return QByteArray(3, '\0') + char(code);
}

// The expected number of datagrams, and whatever else arrives soon after.
QList<QNetworkDatagram> Collect(QUdpSocket& socket, int expected)
{
    QList<QNetworkDatagram> datagrams;
    // One deadline covers all the expected datagrams, so several slow ones share the 5000 ms. With
    // none expected the first loop ends at once and only the short wait below remains.
    QDeadlineTimer deadline(ExpectedWithinMs);
    while (datagrams.size() < expected && socket.waitForReadyRead(int(deadline.remainingTime()))) {
        // One wake-up can stand for several queued datagrams, so the queue is emptied before
        // waiting again.
        while (socket.hasPendingDatagrams())
            datagrams.append(socket.receiveDatagram());
    }
    // Each late arrival starts a new 200 ms wait. Extras are kept in the list, so a caller
    // comparing the size notices them.
    while (socket.waitForReadyRead(ExtraWithinMs)) {
        while (socket.hasPendingDatagrams())
            datagrams.append(socket.receiveDatagram());
    }
    return datagrams;
}

// Asks one device directly and returns all that arrives, in order of arrival. The socket must
// already be bound, and a datagram still queued from an earlier request would be counted too.
QList<QNetworkDatagram> Ask(QUdpSocket& socket, quint8 code, const QString& ip, int expected)
{
    socket.writeDatagram(Request(code), QHostAddress(ip), DevicePort);
    return Collect(socket, expected);
}

QByteArray Blank130(quint8 code)
{
    QByteArray reply(130, '\0');
    reply[3] = char(code);
    return reply;
}

// Works on its own copy and keeps the size if the part fits, so calls can be nested to lay several
// parts over one blank reply.
QByteArray With(QByteArray bytes, int offset, const QByteArray& part)
{
    return bytes.replace(offset, part.size(), part);
}

// Taking int lets values such as 0xFC stand in the braces without a cast for each, and zero bytes
// are kept, unlike in a plain string literal.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes.append(char(value));
    return bytes;
}

// A bed of the given devices, started; the test fails when it cannot be built.
#define START_BED(bed)                                                                             \
    do {                                                                                           \
        REQUIRE_ISOLATED_NETWORK();                                                                \
        QVERIFY2((bed).start(), qPrintable((bed).error()));                                        \
    } while (false)

} // namespace

// Each row builds and starts its own bed, so an address moved or a fault set in one row does not
// carry over to another. Rows that start a bed need the isolated network, which START_BED checks
// first.
class TestDevSim : public QObject
{
    Q_OBJECT

private slots:
    void discoveryReachesEveryDevice_data();
    void discoveryReachesEveryDevice();
    void queryReplies_data();
    void queryReplies();
    void faults_data();
    void faults();
    void lateReplyLeavesAfterItsDelay();
    void ipSetup_data();
    void ipSetup();
    void ipSetupRestartOrRefusal_data();
    void ipSetupRestartOrRefusal();
    void badConfigurationIsRefused_data();
    void badConfigurationIsRefused();
};

void TestDevSim::discoveryReachesEveryDevice_data()
{
    QTest::addColumn<TDeviceBed::TMode>("mode");
    QTest::addRow("loopback: one namespace, the listener passes the broadcast on")
        << TDeviceBed::TMode::Loopback;
    QTest::addRow("bridged: the broadcast crosses the bridge into each namespace")
        << TDeviceBed::TMode::Bridged;
}

void TestDevSim::discoveryReachesEveryDevice()
{
    QFETCH(TDeviceBed::TMode, mode);
    TDeviceBed bed(mode);
    for (int i = 0; i < 3; ++i)
        bed.addDevice({});
    // Only this device gets a chosen MAC, so the direct query at the end can tell whose bytes came
    // back.
    bed.device(1).mac = QStringLiteral("00-1A-2B-3C-4D-5E");
    START_BED(bed);

    QUdpSocket client;
    // Port 0 lets the system choose a free port, and the devices send their replies back to it.
    QVERIFY(client.bind(QHostAddress::AnyIPv4, 0));
    client.writeDatagram(Request(0xF6), Everyone, DevicePort);
    const QList<QNetworkDatagram> replies = Collect(client, 3);

    QCOMPARE(replies.size(), 3);
    QStringList senders;
    // Replies to a broadcast can arrive in any order, so the senders are gathered and sorted
    // before they are compared.
    for (const QNetworkDatagram& reply : replies) {
        senders.append(reply.senderAddress().toString());
        QCOMPARE(reply.senderPort(), int(DevicePort));
        QCOMPARE(reply.data().size(), 30);
        QCOMPARE(reply.data().left(4), Bytes({0, 0, 0, 0xF7}));
    }
    senders.sort();
    QStringList expected{bed.device(0).ip, bed.device(1).ip, bed.device(2).ip};
    expected.sort();
    QCOMPARE(senders, expected);
    // The same request sent to one address must bring one reply, not three.
    const QList<QNetworkDatagram> second = Ask(client, 0xF6, bed.device(1).ip, 1);
    QCOMPARE(second.size(), 1);
    // The MAC fills bytes 24 to 29, the last six of the 30-byte discovery reply.
    QCOMPARE(second.first().data().mid(24), Bytes({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
}

void TestDevSim::queryReplies_data()
{
    QTest::addColumn<TSimDevice>("device");
    QTest::addColumn<QByteArray>("e4");
    QTest::addColumn<QByteArray>("e6");

    // One object serves all the rows. Each row stores a copy, and the next changes only some
    // fields, so moving a row or changing a value also alters those after it.
    TSimDevice device;
    device.type = 1;
    device.major = 4;
    device.minor = 5;
    device.build = 3;
    device.subtype = 8;
    device.description = "Boiler room";
    // The order at offsets 82 to 86 is type, major, minor, build, subtype.
    const QByteArray version = Bytes({1, 4, 5, 3, 8});
    QTest::addRow("type 1 from 4.5.00 keeps the description at 4 of the E4 reply too")
        << device << With(With(Blank130(0xE5), 4, "Boiler room"), 82, version)
        << With(Blank130(0xE7), 36, "Boiler room");

    // 4.4.99 is the last two-digit build before 4.5.00, so the E4 reply holds no text while the E6
    // reply stays the same.
    device.minor = 4;
    device.build = 99;
    QTest::addRow("type 1 before 4.5.00 has it at 36 of the E6 reply only")
        << device << With(Blank130(0xE5), 82, Bytes({1, 4, 4, 99, 8}))
        << With(Blank130(0xE7), 36, "Boiler room");

    // The major version 4 is left from the rows above, which makes this 4.2.00, exactly the limit
    // for type 4.
    device.type = 4;
    device.minor = 2;
    device.build = 0;
    device.subtype = 7;
    QTest::addRow("type 4 from 4.2.00 keeps it at 4")
        << device << With(With(Blank130(0xE5), 4, "Boiler room"), 82, Bytes({4, 4, 2, 0, 7}))
        << With(Blank130(0xE7), 36, "Boiler room");

    // The version is still 4.2.00, enough for type 4 but of no effect for type 2. All 70 bytes are
    // sent; cutting them to 65 is left to the reader of the reply.
    device.type = 2;
    device.description = QByteArray(70, 'x');
    QTest::addRow("type 2 never keeps it at 4; a 70-byte description fills 36 to 105")
        << device << With(Blank130(0xE5), 82, Bytes({2, 4, 2, 0, 7}))
        << With(Blank130(0xE7), 36, QByteArray(70, 'x'));

    // The minor version is still 2, giving 5.2.00. This passes the 4.5.00 limit because the higher
    // major version decides before the minor one.
    device.type = 1;
    device.major = 5;
    device.subtype = 0;
    // The size of 6 counts the leading zero, and the whole text must still be sent in both
    // replies.
    device.description = QByteArray("\0after", 6);
    QTest::addRow("a description may start with a zero byte")
        << device << With(With(Blank130(0xE5), 4, device.description), 82, Bytes({1, 5, 2, 0, 0}))
        << With(Blank130(0xE7), 36, device.description);
}

void TestDevSim::queryReplies()
{
    QFETCH(TSimDevice, device);
    QFETCH(QByteArray, e4);
    QFETCH(QByteArray, e6);
    TDeviceBed bed(TDeviceBed::TMode::Loopback);
    bed.addDevice(device);
    START_BED(bed);
    const QString ip = bed.device(0).ip;

    QUdpSocket client;
    QVERIFY(client.bind(QHostAddress::AnyIPv4, 0));
    const QList<QNetworkDatagram> typeReplies = Ask(client, 0xE4, ip, 1);
    QCOMPARE(typeReplies.size(), 1);
    QCOMPARE(typeReplies.first().senderAddress().toString(), ip);
    // All 130 bytes are compared, so a stray byte outside the known fields fails too. Spaced hex
    // keeps the difference readable.
    QCOMPARE(typeReplies.first().data().toHex(' '), e4.toHex(' '));
    const QList<QNetworkDatagram> descriptionReplies = Ask(client, 0xE6, ip, 1);
    QCOMPARE(descriptionReplies.size(), 1);
    QCOMPARE(descriptionReplies.first().data().toHex(' '), e6.toHex(' '));
}

void TestDevSim::faults_data()
{
    QTest::addColumn<TSimDevice>("device");
    QTest::addColumn<quint8>("request");
    // One entry for each expected reply, holding its size; an empty list means silence.
    QTest::addColumn<QList<int>>("lengths");

    TSimDevice device;
    // Faults belong to one kind of request, so with both queries silenced the discovery request in
    // the third row is still answered.
    device.e4.silent = true;
    device.e6.silent = true;
    QTest::addRow("silent to E4") << device << quint8(0xE4) << QList<int>{};
    QTest::addRow("silent to E6") << device << quint8(0xE6) << QList<int>{};
    QTest::addRow("silent to queries still answers discovery")
        << device << quint8(0xF6) << QList<int>{30};

    // Clears the silences, which would otherwise stay set for the rows below.
    device = {};
    device.f6.length = 29;
    QTest::addRow("a discovery reply cut to 29 bytes") << device << quint8(0xF6) << QList<int>{29};
    device.f6.length = 31;
    QTest::addRow("a discovery reply padded to 31 bytes")
        << device << quint8(0xF6) << QList<int>{31};
    // A datagram without data still arrives and counts: the list {0} is one reply, while {} is
    // none.
    device.f6.length = 0;
    QTest::addRow("a zero-length datagram") << device << quint8(0xF6) << QList<int>{0};
    // Drops the length fault so that both replies have the normal 30 bytes.
    device.f6 = {};
    device.f6.count = 2;
    QTest::addRow("a double answer to the broadcast")
        << device << quint8(0xF6) << QList<int>{30, 30};

    device = {};
    device.e4.length = 129;
    QTest::addRow("an E4 reply of 129 bytes") << device << quint8(0xE4) << QList<int>{129};
    // The E4 length of 129 is still set, and the E6 reply must follow its own value.
    device.e6.length = 131;
    QTest::addRow("an E6 reply of 131 bytes, E4 keeps its fault")
        << device << quint8(0xE6) << QList<int>{131};
}

void TestDevSim::faults()
{
    QFETCH(TSimDevice, device);
    QFETCH(quint8, request);
    QFETCH(QList<int>, lengths);
    TDeviceBed bed(TDeviceBed::TMode::Loopback);
    bed.addDevice(device);
    START_BED(bed);

    QUdpSocket client;
    QVERIFY(client.bind(QHostAddress::AnyIPv4, 0));
    // For the silent rows the expected number is 0, so the test waits 200 ms for a reply that must
    // not come.
    const QList<QNetworkDatagram> replies = Ask(client, request, bed.device(0).ip, lengths.size());
    QList<int> got;
    for (const QNetworkDatagram& reply : replies)
        got.append(reply.data().size());
    QCOMPARE(got, lengths);
}

// The delay is what makes a reply late for the program: it must not leave before it.
void TestDevSim::lateReplyLeavesAfterItsDelay()
{
    TDeviceBed bed(TDeviceBed::TMode::Loopback);
    TSimDevice device;
    device.e4.delayMs = 300;
    bed.addDevice(device);
    START_BED(bed);

    QUdpSocket client;
    QVERIFY(client.bind(QHostAddress::AnyIPv4, 0));
    // Sent without Ask(), because Collect() would wait for the reply and hide the moment it
    // arrived.
    client.writeDatagram(Request(0xE4), QHostAddress(bed.device(0).ip), DevicePort);
    // With a delay of 300 ms, nothing may arrive in the first 200 ms. The retry below then allows
    // the reply several seconds, so a slow machine does not fail the test.
    QVERIFY(!client.waitForReadyRead(200));
    QTRY_VERIFY(client.hasPendingDatagrams());
    QCOMPARE(client.receiveDatagram().data().size(), 130);
}

void TestDevSim::ipSetup_data()
{
    QTest::addColumn<TDeviceBed::TMode>("mode");
    QTest::addColumn<QString>("newIp");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("moves");
    QTest::addColumn<QString>("complaint");

    // The full command has 20 bytes: the code in the first four, the text in the next eight, two
    // zeros, the last two bytes of the MAC and the four bytes of the new address. This head covers
    // the first 14.
    const QByteArray head = Bytes({0, 0, 0, 0xFC}) + "IP-SETUP" + Bytes({0, 0});
    // Must equal the last two pairs of the MAC that ipSetup() gives to device 0.
    const QByteArray tail = Bytes({0x4D, 0x5E});
    QTest::addRow("bridged: the matching MAC tail moves the device's address")
        << TDeviceBed::TMode::Bridged << "10.77.0.50" << head + tail + Bytes({10, 77, 0, 50})
        << true << "";
    QTest::addRow("loopback: the matching MAC tail moves the device's socket")
        << TDeviceBed::TMode::Loopback << "127.0.0.50" << head + tail + Bytes({127, 0, 0, 50})
        << true << "";
    QTest::addRow("loopback: an address it cannot bind leaves it, and the bed says why")
        << TDeviceBed::TMode::Loopback << "10.1.2.3" << head + tail + Bytes({10, 1, 2, 3}) << false
        << "device 127.0.0.2 cannot move to 10.1.2.3";
    QTest::addRow("another MAC tail is logged and ignored")
        << TDeviceBed::TMode::Bridged << "10.77.0.50"
        << head + Bytes({0x4D, 0x5F}) + Bytes({10, 77, 0, 50}) << false << "";
    // Without the two tail bytes the address starts at offset 14, so 10 and 77 stand where the MAC
    // tail belongs.
    QTest::addRow("an 18-byte command without MAC tail is logged and ignored")
        << TDeviceBed::TMode::Bridged << "10.77.0.50" << head + Bytes({10, 77, 0, 50}) << false
        << "";
}

void TestDevSim::ipSetup()
{
    QFETCH(TDeviceBed::TMode, mode);
    QFETCH(QString, newIp);
    QFETCH(QByteArray, command);
    QFETCH(bool, moves);
    QFETCH(QString, complaint);
    // Must be set before the bed can print the warning. It also makes the warning compulsory,
    // since Qt Test fails a test whose announced message never comes. Escaping stops the dots in
    // the addresses from matching any character.
    if (!complaint.isEmpty())
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QRegularExpression::escape(complaint)));
    TDeviceBed bed(mode);
    bed.addDevice({});
    bed.addDevice({});
    bed.device(0).mac = QStringLiteral("00-1A-2B-3C-4D-5E");
    START_BED(bed);
    // Read before the command is sent, because the checks below need the address the device had at
    // first.
    const QString oldIp = bed.device(0).ip;
    const QString otherIp = bed.device(1).ip;

    QUdpSocket client;
    QVERIFY(client.bind(QHostAddress::AnyIPv4, 0));
    client.writeDatagram(command, Everyone, DevicePort);
    const QString hex = QString::fromLatin1(command.toHex().toUpper());
    // Both devices receive the broadcast and both log it, whether or not the MAC tail is theirs.
    QTRY_COMPARE(bed.ipSetupLog().size(), 2);
    QStringList log = bed.ipSetupLog();
    // The devices may log in either order. Both lines start with the same hex text, so sorting
    // orders them by address.
    log.sort();
    // The log names the address at which the command was received, so a device that moves is still
    // listed under its old one.
    QCOMPARE(log, (QStringList{hex + ' ' + oldIp, hex + ' ' + otherIp}));

    const QString answering = moves ? newIp : oldIp;
    const QString silent = moves ? oldIp : newIp;
    QCOMPARE(Ask(client, 0xE4, answering, 1).size(), 1);
    // Expects nothing, so a device answering at both addresses after a move would fail here.
    QCOMPARE(Ask(client, 0xE4, silent, 0).size(), 0);
    QCOMPARE(Ask(client, 0xE4, otherIp, 1).size(), 1);
    // In loopback mode the devices share one namespace, so the addresses of each are checked only
    // in bridged mode. A list of exactly one shows that the old address was removed and not just
    // joined by the new one.
    if (mode == TDeviceBed::TMode::Bridged) {
        QCOMPARE(bed.addressesOf(0), QStringList{answering});
        QCOMPARE(bed.addressesOf(1), QStringList{otherIp});
    }
}

void TestDevSim::ipSetupRestartOrRefusal_data()
{
    QTest::addColumn<int>("restartMs");
    QTest::addColumn<bool>("ignores");
    // The delay is long enough to measure, and the same value extends the time allowed for the log
    // line.
    QTest::addRow("a restarting device is away, then at the new address") << 1500 << false;
    QTest::addRow("a device that ignores the command stays where it was") << 0 << true;
}

void TestDevSim::ipSetupRestartOrRefusal()
{
    QFETCH(int, restartMs);
    QFETCH(bool, ignores);
    TDeviceBed bed(TDeviceBed::TMode::Bridged);
    TSimDevice device;
    device.mac = QStringLiteral("00-1A-2B-3C-4D-5E");
    device.ipSetupRestartMs = restartMs;
    device.ignoresIpSetup = ignores;
    bed.addDevice(device);
    START_BED(bed);
    const QString oldIp = bed.device(0).ip;
    const QString newIp = QStringLiteral("10.77.0.50");
    // The bytes 4D 5E match the device's MAC, so in the second row only its setting can make it
    // refuse.
    const QByteArray command =
        Bytes({0, 0, 0, 0xFC}) + "IP-SETUP" + Bytes({0, 0, 0x4D, 0x5E, 10, 77, 0, 50});

    QUdpSocket client;
    QVERIFY(client.bind(QHostAddress::AnyIPv4, 0));
    // Started before sending, so the measured time cannot be shorter than the device's real
    // absence.
    QElapsedTimer sent;
    sent.start();
    client.writeDatagram(command, Everyone, DevicePort);
    // The limit grows with the restart: 1500 + 5000 gives 6500 ms. A device that ignores the
    // command logs it as well, so one line is expected in both rows.
    QTRY_COMPARE_WITH_TIMEOUT(bed.ipSetupLog().size(), 1, restartMs + ExpectedWithinMs);
    // The line is written once the device is back, never before.
    QVERIFY(sent.elapsed() >= restartMs);
    const QString answering = ignores ? oldIp : newIp;
    QCOMPARE(Ask(client, 0xE4, answering, 1).size(), 1);
    QCOMPARE(Ask(client, 0xE4, ignores ? newIp : oldIp, 0).size(), 0);
    // A refusing device must keep its single old address, and a restarted one must hold only the
    // new one.
    QCOMPARE(bed.addressesOf(0), QStringList{answering});
}

// Each message is a fragment that must appear in the error output. Devices are numbered from 1, in
// the order of the array.
void TestDevSim::badConfigurationIsRefused_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("message");

    QTest::addRow("not JSON") << QByteArray("{devices") << "configuration:";
    // An unknown key is an error: if it were skipped, the device would answer without the delay
    // its author asked for.
    QTest::addRow("a mistyped fault key")
        << QByteArray(R"({"devices":[{"ip":"127.0.0.2","mac":"02-00-00-00-00-02",
                      "E4":{"dleayMs":300}}]})")
        << "device 1 E4: unknown key 'dleayMs'";
    QTest::addRow("a MAC of five pairs")
        << QByteArray(R"({"devices":[{"ip":"127.0.0.2","mac":"02-00-00-00-00"}]})")
        << "device 1: 'mac' must be six hexadecimal pairs";
    // The later device is the one reported, and the message also names the earlier holder of the
    // address.
    QTest::addRow("two devices on one address in one namespace")
        << QByteArray(R"({"devices":[{"ip":"127.0.0.2","mac":"02-00-00-00-00-02"},
                      {"ip":"127.0.0.2","mac":"02-00-00-00-00-03"}]})")
        << "device 2: 'ip' 127.0.0.2 is taken by device 1";
    // From offset 4, 77 bytes fill 4 to 80 and leave 81 free before the version bytes at 82. The
    // row uses 78, the first length refused.
    QTest::addRow("a description that would run into the version bytes")
        << QByteArray(
               R"({"devices":[{"ip":"127.0.0.2","mac":"02-00-00-00-00-02","description":")") +
               QByteArray(78, 'x') + "\"}]}"
        << "device 1: 'description' must be at most 77";
    // 256 is the first value that does not fit in the single build byte.
    QTest::addRow("a byte that is out of range")
        << QByteArray(R"({"devices":[{"ip":"127.0.0.2","mac":"02-00-00-00-00-02","build":256}]})")
        << "device 1: 'build' must be a whole number from 0 to 255";
    QTest::addRow("a restart without a link to take down")
        << QByteArray(
               R"({"devices":[{"ip":"127.0.0.2","mac":"02-00-00-00-00-02","restartMs":4000}]})")
        << "device 1: 'restartMs' needs 'link'";
    QTest::addRow("a restart to take an address without a link to take down")
        << QByteArray(R"({"devices":[{"ip":"127.0.0.2","mac":"02-00-00-00-00-02",
                      "ipSetupRestartMs":2500}]})")
        << "device 1: 'ipSetupRestartMs' needs 'link'";
    QTest::addRow("the ARP way without a link to watch")
        << QByteArray(R"({"devices":[{"ip":"127.0.0.2","mac":"02-00-00-00-00-02",
                      "takesArpAddress":true}]})")
        << "device 1: 'takesArpAddress' needs 'link'";
    // The number 1 is not accepted in place of true.
    QTest::addRow("a refusal that is no truth value")
        << QByteArray(R"({"devices":[{"ip":"127.0.0.2","mac":"02-00-00-00-00-02",
                      "ignoresIpSetup":1}]})")
        << "device 1: 'ignoresIpSetup' must be true or false";
}

// Runs the simulator alone, without a bed, since it has to stop while reading its configuration.
void TestDevSim::badConfigurationIsRefused()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("devices.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(config);
    // Closed first so that the other process finds the whole text on disk.
    file.close();

    QProcess simulator;
    simulator.start(TDeviceBed::simulatorProgram(), {QStringLiteral("--config"), file.fileName()});
    // A simulator that accepted the file and kept running would fail here when the wait times out.
    QVERIFY(simulator.waitForFinished());
    QCOMPARE(simulator.exitCode(), 2);
    const QString error = QString::fromLocal8Bit(simulator.readAllStandardError());
    QVERIFY2(error.contains(message), qPrintable(error));
    // The complaint belongs on standard error alone, so standard output has to stay empty.
    QVERIFY(simulator.readAllStandardOutput().isEmpty());
}

// Creates a core application without a GUI, which gives the sockets, the processes and the
// retrying checks an event loop.
QTEST_GUILESS_MAIN(TestDevSim)
#include "tst_devsim.moc"
