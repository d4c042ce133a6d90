#include "device/uAdapterPorts.h"
#include "ipassign/uAddressChange.h"
#include "ipassign/uAddressVerify.h"

#include "ipassign/uIPSetup.h"
#include "support/NetIsolation.h"
#include "support/TDeviceBed.h"
#include "support/TNftCounters.h"

#include <QTest>
#include <QThread>

#include <memory>

// The wait for a device at its new address: what it tells, and how it ends against simulated
// devices that take the address at once, after a restart, or never.
namespace {

// The wait blocks its thread; the stop comes from another after ms, as from a window's.
std::unique_ptr<QThread> StopLater(TDeviceAnswerWait& wait, unsigned long ms)
{
    std::unique_ptr<QThread> stopper(QThread::create([&wait, ms] {
        QThread::msleep(ms);
        wait.Stop();
    }));
    stopper->start();
    return stopper;
}

} // namespace

class tst_AddressVerify : public QObject
{
    Q_OBJECT

private slots:
    void deviceAnswerText_data();
    void deviceAnswerText();
    void waitingCountdownText_data();
    void waitingCountdownText();
    void waitAfterCommand_data();
    void waitAfterCommand();
    void replyOfAnotherDeviceDoesNotCount();
    void heardThroughEveryAdapter();
    void sendingBlocked_data();
    void sendingBlocked();

private:
    std::unique_ptr<TDeviceBed> m_bed;
};

namespace {

const QByteArray MAC = QByteArray::fromHex("0200000000AB");
const QString NewIP = QStringLiteral("10.77.0.60");

TDeviceAnswer Answer(bool answered, qint64 elapsedMs)
{
    TDeviceAnswer answer;
    answer.Answered = answered;
    answer.ElapsedMs = elapsedMs;
    answer.Adapters = {{QStringLiteral("eth0"), QHostAddress(QStringLiteral("10.77.0.1")), 16},
                       {QStringLiteral("eth1"), QHostAddress(QStringLiteral("10.78.0.1")), 24}};
    return answer;
}

} // namespace

void tst_AddressVerify::deviceAnswerText_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<TDeviceAnswer>("answer");
    QTest::addColumn<QString>("text");
    const QString none =
        QStringLiteral("The command was sent, but the device did not answer at %1 within 15 s.\n");

    QTest::addRow("answered at once, in ms")
        << NewIP << Answer(true, 12)
        << "The device answers at 10.77.0.60. It answered after "
           "12 ms.";
    QTest::addRow("answered within the clock's millisecond")
        << NewIP << Answer(true, 0) << "The device answers at 10.77.0.60. It answered within 1 ms.";
    QTest::addRow("answered after a restart, in s")
        << NewIP << Answer(true, 2649)
        << "The device answers at 10.77.0.60. It answered after 2.6 s.";
    TDeviceAnswer stopped = Answer(false, 3051);
    stopped.Stopped = true;
    QTest::addRow("stopped") << NewIP << stopped
                             << "The command was sent, but the wait for the device at 10.77.0.60 "
                                "was cancelled after 3.1 s, so it is not known whether the device "
                                "answers there.";
    TDeviceAnswer elsewhere = Answer(false, 15000);
    elsewhere.OtherAddress = QStringLiteral("10.77.0.2");
    QTest::addRow("the MAC answers at the old address")
        << NewIP << elsewhere
        << none.arg(NewIP) + "It still answers at 10.77.0.2, so it did not take the new address.";
    TDeviceAnswer movedLate = Answer(true, 2649);
    movedLate.OtherAddress = QStringLiteral("10.77.0.2");
    movedLate.SentAgain = 1;
    QTest::addRow("answered after the command went out again")
        << NewIP << movedLate
        << "The device answers at 10.77.0.60. It answered after 2.6 s. The command was sent 2 "
           "times, as the device still answered at 10.77.0.2.";
    TDeviceAnswer kept = elsewhere;
    kept.SentAgain = CommandResends;
    QTest::addRow("kept its address through every command")
        << NewIP << kept
        << none.arg(NewIP) + "It still answers at 10.77.0.2, so it did not take the new address. "
                             "The command was sent 6 times, as the device still answered at "
                             "10.77.0.2.";
    QTest::addRow("outside the networks")
        << "10.99.0.5" << Answer(false, 15000)
        << none.arg("10.99.0.5") +
               "10.99.0.5 lies outside every network of this computer (10.77.0.1/16 on eth0, "
               "10.78.0.1/24 on eth1), so its answers cannot reach this computer.";
    QTest::addRow("nothing with the MAC in a network of this computer")
        << "10.78.0.9" << Answer(false, 15000)
        << none.arg("10.78.0.9") +
               "Nothing answered with its MAC address 02-00-00-00-00-AB: the device did not take "
               "the address, or that MAC address is not the device's.";
    TDeviceAnswer failed = Answer(false, 15000);
    failed.Failure = QStringLiteral("Could not send through adapter eth0 (10.77.0.1/16): Socket "
                                    "Error # 1: Operation not permitted");
    TDeviceAnswer noAdapter;
    QTest::addRow("no adapter to ask through")
        << NewIP << noAdapter
        << "The device at 10.77.0.60 could not be asked: this computer has no network adapter "
           "that is up, can broadcast and has an IPv4 address.";
    QTest::addRow("the requests could not go out")
        << NewIP << failed << none.arg(NewIP) + failed.Failure;
}

void tst_AddressVerify::waitingCountdownText_data()
{
    QTest::addColumn<qint64>("msLeft");
    QTest::addColumn<QString>("text");
    const QString waiting = QStringLiteral("Waiting for the device at 10.77.0.60 ... ");
    QTest::addRow("at the start, the whole wait") << qint64(15000) << waiting + "15 s left";
    QTest::addRow("a second begun counts") << qint64(14001) << waiting + "15 s left";
    QTest::addRow("on a whole second") << qint64(14000) << waiting + "14 s left";
    QTest::addRow("the last moment") << qint64(1) << waiting + "1 s left";
    QTest::addRow("the end") << qint64(0) << waiting + "0 s left";
    QTest::addRow("past the end") << qint64(-40) << waiting + "0 s left";
}

void tst_AddressVerify::waitingCountdownText()
{
    QFETCH(qint64, msLeft);
    QFETCH(QString, text);
    QCOMPARE(WaitingCountdownText(QStringLiteral("10.77.0.60"), msLeft), text);
}

void tst_AddressVerify::deviceAnswerText()
{
    QFETCH(QString, ip);
    QFETCH(TDeviceAnswer, answer);
    QFETCH(QString, text);
    QCOMPARE(DeviceAnswerText(ip, MAC, answer), text);
    // The change itself is claimed only where the device answered.
    QCOMPARE(ChangeReportText("Changed.", ip, MAC, answer),
             answer.Answered ? "Changed.\n" + text : text);
}

void tst_AddressVerify::waitAfterCommand_data()
{
    QTest::addColumn<int>("restartMs");
    QTest::addColumn<bool>("ignores");
    QTest::addColumn<bool>("firstLost");
    // How often the device heard the command, and the wait sent it again.
    QTest::addColumn<int>("heard");
    QTest::addColumn<int>("sentAgain");
    QTest::addRow("takes the address at once") << 0 << false << false << 1 << 0;
    QTest::addRow("restarts for 2.5 s to take it, silent meanwhile: sent once")
        << 2500 << false << false << 1 << 0;
    QTest::addRow("keeps its old address: sent again as often as allowed")
        << 0 << true << false << 1 + CommandResends << CommandResends;
    QTest::addRow("the first command lost: sent again while it answers at its old address")
        << 0 << false << true << 1 << 1;
}

void tst_AddressVerify::waitAfterCommand()
{
    QFETCH(int, restartMs);
    QFETCH(bool, ignores);
    QFETCH(bool, firstLost);
    QFETCH(int, heard);
    QFETCH(int, sentAgain);
    REQUIRE_ISOLATED_NETWORK();
    m_bed = std::make_unique<TDeviceBed>();
    TSimDevice device;
    device.ipSetupRestartMs = restartMs;
    device.ignoresIpSetup = ignores;
    QVERIFY(m_bed->start({device}));
    const QString oldIP = m_bed->device(0).ip;
    const QByteArray mac = QByteArray::fromHex(m_bed->device(0).mac.toLatin1());
    // Every other command is dropped on its way into the device, the first among them.
    TNftCounters dropped;
    if (firstLost)
        QVERIFY2(
            dropped.Start(m_bed->namespaceOf(0), QStringLiteral("input"),
                          {QStringLiteral("udp dport 30718 @th,64,32 0xfc numgen inc mod 2 == 0 "
                                          "counter drop")}),
            qPrintable(dropped.Problem()));
    TAdapterPorts ports(SearchAdapters());
    BroadcastIPSetup(ports, mac, NewIP);

    const std::atomic_bool stop = false;
    const TDeviceAnswer answer = WaitForDevice(NewIP, mac, stop, IPSetupCommand(mac, NewIP));

    QCOMPARE(answer.SentAgain, sentAgain);
    // The simulator logs each command it heard a moment later.
    QTRY_COMPARE(m_bed->ipSetupLog().size(), heard);
    if (firstLost)
        QCOMPARE(dropped.Counts(), QList<int>{1});
    QCOMPARE(answer.Answered, !ignores);
    QVERIFY(!answer.Stopped);
    QVERIFY(answer.Failure.isEmpty());
    // A restart ends no sooner than its time; a device that stays answers where it was.
    QVERIFY2(answer.ElapsedMs >= (ignores ? DeviceAnswerLimitMs : restartMs),
             qPrintable(QString::number(answer.ElapsedMs)));
    QCOMPARE(answer.OtherAddress, ignores || firstLost ? oldIP : QString());
    QCOMPARE(answer.Adapters.size(), 1);
    QCOMPARE(answer.Adapters.first().AddressWithPrefix(), m_bed->clientIP() + "/16");
}

// A device already at the new address answers with its own MAC; the wait goes on until stopped.
void tst_AddressVerify::replyOfAnotherDeviceDoesNotCount()
{
    REQUIRE_ISOLATED_NETWORK();
    m_bed = std::make_unique<TDeviceBed>();
    QVERIFY(m_bed->start({TSimDevice(), TSimDevice()}));
    const QString taken = m_bed->device(1).ip;
    const QByteArray mac = QByteArray::fromHex(m_bed->device(0).mac.toLatin1());
    TDeviceAnswerWait wait;
    const std::unique_ptr<QThread> stopper = StopLater(wait, 1500);

    const TDeviceAnswer answer = wait.Run(taken, mac);
    stopper->wait();

    QVERIFY(!answer.Answered);
    QVERIFY(answer.Stopped);
    QCOMPARE(answer.OtherAddress, m_bed->device(0).ip);
}

// The device sits behind the client's second adapter, away from its default route.
void tst_AddressVerify::heardThroughEveryAdapter()
{
    REQUIRE_ISOLATED_NETWORK();
    m_bed = std::make_unique<TDeviceBed>();
    m_bed->addAdapter(1, QStringLiteral("10.78.0.1/24"));
    TSimDevice behind;
    behind.segment = 1;
    behind.ip = QStringLiteral("10.78.0.5");
    behind.prefix = 24;
    QVERIFY(m_bed->start({TSimDevice(), behind}));
    const QByteArray mac = QByteArray::fromHex(m_bed->device(1).mac.toLatin1());
    const std::atomic_bool stop = false;

    const TDeviceAnswer answer = WaitForDevice(behind.ip, mac, stop);

    QVERIFY(answer.Answered);
    QCOMPARE(answer.Adapters.size(), 2);
}

void tst_AddressVerify::sendingBlocked_data()
{
    QTest::addColumn<bool>("everyAdapter");
    QTest::addRow("through one of two: no failure, the device answers through the other") << false;
    QTest::addRow("through both: the failure names each") << true;
}

// The device sits behind the second adapter; sending is blocked from the first, and from the
// second as well in the second row.
void tst_AddressVerify::sendingBlocked()
{
    QFETCH(bool, everyAdapter);
    REQUIRE_ISOLATED_NETWORK();
    m_bed = std::make_unique<TDeviceBed>();
    m_bed->addAdapter(1, OtherSegmentAdapter);
    QVERIFY(m_bed->start({OnOtherSegment(TSimDevice(), QStringLiteral("192.168.5.20"))}));
    const QString second = OtherSegmentAdapter.section(QLatin1Char('/'), 0, 0);
    QVERIFY2(m_bed->blockSendingFrom(m_bed->clientIP()), qPrintable(m_bed->error()));
    if (everyAdapter)
        QVERIFY2(m_bed->blockSendingFrom(second), qPrintable(m_bed->error()));
    const QByteArray mac = QByteArray::fromHex(m_bed->device(0).mac.toLatin1());
    TDeviceAnswerWait wait;
    const std::unique_ptr<QThread> stopper = StopLater(wait, 1500);

    const TDeviceAnswer answer = wait.Run(QStringLiteral("192.168.5.20"), mac);
    stopper->wait();

    const QString blocked = QStringLiteral(": Socket Error # 1: Operation not permitted");
    const QString failure =
        everyAdapter ? "Could not send through adapter " + m_bed->adapterName(0) +
                           " (10.77.0.1/16)" + blocked + "\nCould not send through adapter " +
                           m_bed->adapterName(1) + " (" + OtherSegmentAdapter + ")" + blocked
                     : QString();
    QCOMPARE(answer.Failure, failure);
    QCOMPARE(answer.Answered, !everyAdapter);
}

QTEST_GUILESS_MAIN(tst_AddressVerify)
#include "tst_addressverify.moc"
