#include "device/uAdapterPorts.h"
#include "ipassign/uAddressChange.h"
#include "support/NetIsolation.h"
#include "support/TDeviceBed.h"
#include "util/uWaits.h"

#include <QScopeGuard>
#include <QTest>

#include <memory>

namespace {

// The bed's devices: one that takes every command, one that keeps its address whatever it hears,
// one that takes its address the ARP way, and one behind the router.
enum TDevice
{
    Taking,
    Keeping,
    ByArp,
    Routed
};

const QString RoutedIP = QStringLiteral("10.2.0.20");

// An address change's report that keeps what the job asked and told, answering every question
// alike.
struct TRecordingChange
{
    bool Answer = false;
    QStringList Questions;
    QStringList Events;

    TAddressChangeReport Report()
    {
        TAddressChangeReport report;
        report.Confirm = [this](const QString& question) {
            Questions.append(question);
            return Answer;
        };
        report.Testing = [this](bool running) {
            Events.append(running ? QStringLiteral("testing") : QStringLiteral("tested"));
        };
        report.Sent = [this](const QStringList&) { Events.append(QStringLiteral("sent")); };
        report.Waiting = [this](bool running, const QString& ip) {
            Events.append(running ? QStringLiteral("waiting ") + ip : QStringLiteral("waited"));
        };
        return report;
    }
};

} // namespace

Q_DECLARE_METATYPE(TAddressChangeResult::TEnd)

class tst_AddressChange : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void run_data();
    void run();
    void verifiedOverLossyLink();
    void notStarted();
    void questionTimeLeftOut();

private:
    std::unique_ptr<TDeviceBed> m_bed;
};

void tst_AddressChange::init()
{
    REQUIRE_ISOLATED_NETWORK();
    m_bed = std::make_unique<TDeviceBed>();
    m_bed->addRouter();
    TSimDevice keeping;
    keeping.ignoresIpSetup = true;
    TSimDevice byArp;
    byArp.takesArpAddress = true;
    QVERIFY(m_bed->start({TSimDevice(), keeping, byArp, BehindRouter(TSimDevice(), RoutedIP)}));
}

void tst_AddressChange::cleanup()
{
    m_bed.reset();
}

void tst_AddressChange::run_data()
{
    QTest::addColumn<int>("device");
    // "=" for the device's present address, "@N" for device N's.
    QTest::addColumn<QString>("newIP");
    QTest::addColumn<bool>("withOldIP");
    QTest::addColumn<bool>("answersBroadcast");
    QTest::addColumn<bool>("byArp");
    QTest::addColumn<bool>("verify");
    QTest::addColumn<TAddressChangeResult::TEnd>("end");
    QTest::addColumn<QString>("outcome");
    // A message ending in "*" is the beginning of it.
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("broadcast");
    using R = TAddressChangeResult;
    QTest::addRow("the present address again: no echo test, answers")
        << int(Taking) << "=" << true << true << false << true << R::Sent << "ok"
        << "The device answers at @0. It answered *" << 0 << true;
    QTest::addRow("a new address: answers there")
        << int(Taking) << "10.77.0.60" << true << true << false << true << R::Sent << "ok"
        << "The device answers at 10.77.0.60. It answered *" << 0 << true;
    QTest::addRow("not awaited: sent, not claimed to be changed")
        << int(Taking) << "10.77.0.60" << false << false << false << false << R::Sent << "sent"
        << "The address 10.77.0.60 was sent to the device; whether it took it was not checked." << 0
        << true;
    QTest::addRow("the device keeps its address: failed, saying where it answers")
        << int(Keeping) << "10.77.0.61" << true << true << false << true << R::Sent << "failed"
        << "The command was sent, but the device did not answer at 10.77.0.61 within 15 s. It "
           "still answers at @1, so it did not take the new address. The command was sent 6 "
           "times, as the device still answered at @1."
        << 0 << true;
    QTest::addRow("an address in use, answered No: nothing sent")
        << int(Taking) << "@1" << true << true << false << true << R::Declined << "declined"
        << "@1 answers ICMP echo, and the device *" << 1 << false;
    QTest::addRow("outside every network, answered No: nothing sent")
        << int(Taking) << "10.99.0.5" << false << false << false << true << R::Declined
        << "declined"
        << "10.99.0.5 lies outside every network of this computer *" << 1 << false;
    QTest::addRow("the network's own address: refused, nothing sent")
        << int(Taking) << "10.77.0.0" << false << false << false << true << R::Refused << "failed"
        << "10.77.0.0 is the network address of *" << 0 << false;
    QTest::addRow("known by an address behind a router: nothing sent")
        << int(Routed) << "10.77.0.62" << true << false << false << true << R::BehindRouter
        << "failed"
        << RoutedIP + " lies behind the router 10.77.0.254: the IP-SETUP command is a broadcast*"
        << 0 << false;
    QTest::addRow("behind a router but heard by the broadcast: sent")
        << int(Routed) << "10.77.0.62" << true << true << false << false << R::Sent << "sent"
        << "The address 10.77.0.62 was sent to the device; whether it took it was not checked." << 0
        << true;
    QTest::addRow("the ARP way: answers")
        << int(ByArp) << "10.77.0.63" << false << false << true << true << R::Sent << "ok"
        << "The device answers at 10.77.0.63. It answered *" << 0 << false;
    QTest::addRow("the ARP way without ip and arp: failed")
        << int(ByArp) << "10.77.0.63" << false << false << true << true << R::ArpFailed << "failed"
        << "The static ARP entry could not be made. Unable to Create Process *" << 0 << false;
    QTest::addRow("sending blocked through every adapter: an error")
        << int(Taking) << "10.77.0.60" << false << false << false << true << R::Error << "failed"
        << "Socket Error # 1 Operation not permitted" << 0 << false;
}

void tst_AddressChange::run()
{
    QFETCH(int, device);
    QFETCH(QString, newIP);
    QFETCH(bool, withOldIP);
    QFETCH(bool, answersBroadcast);
    QFETCH(bool, byArp);
    QFETCH(bool, verify);
    QFETCH(TAddressChangeResult::TEnd, end);
    QFETCH(QString, outcome);
    QFETCH(QString, message);
    QFETCH(int, questions);
    QFETCH(bool, broadcast);
    const TSimDevice sim = m_bed->device(device);
    const auto address = [&](const QString& text) {
        QString replaced = text;
        for (int index = 0; index < m_bed->deviceCount(); ++index)
            replaced.replace('@' + QString::number(index), m_bed->device(index).ip);
        return replaced;
    };
    newIP = newIP == "=" ? sim.ip : address(newIP);
    message = address(message);
    const QByteArray path = qgetenv("PATH");
    if (end == TAddressChangeResult::ArpFailed)
        qputenv("PATH", "/nonexistent");
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
    if (end == TAddressChangeResult::Error)
        QVERIFY(m_bed->blockSendingFrom(m_bed->clientIP()));
    TAddressChangeRequest request;
    request.MAC = QByteArray::fromHex(sim.mac.toLatin1().replace('-', ""));
    request.OldIP = withOldIP ? sim.ip : QString();
    request.AnswersBroadcast = answersBroadcast;
    request.NewIP = newIP;
    request.ByArp = byArp;
    request.Verify = verify;
    TRecordingChange report;
    TAdapterPorts ports;

    const TAddressChangeResult result = TAddressChangeJob(ports, report.Report()).Run(request);

    QCOMPARE(result.End, end);
    QCOMPARE(result.Succeeded(), outcome == "ok" || outcome == "sent");
    QCOMPARE(report.Questions.size(), questions);
    // The simulator logs what it heard a moment later.
    if (broadcast)
        QTRY_VERIFY(!m_bed->ipSetupLog().isEmpty());
    else
        QVERIFY(m_bed->ipSetupLog().isEmpty());
    const TOperationRecord& record = result.Record;
    if (message.endsWith('*'))
        QVERIFY2(record.Message.startsWith(message.chopped(1)), qPrintable(record.Message));
    else
        QCOMPARE(record.Message, message);
    QCOMPARE(record.Operation, QStringLiteral("set-ip"));
    QCOMPARE(record.Outcome, outcome);
    QCOMPARE(record.IP, newIP);
    // A move keeps where it took the device from, so that the history finds it by either.
    QCOMPARE(record.OldIP, withOldIP ? sim.ip : QString());
    QCOMPARE(record.MAC, sim.mac);
    QVERIFY(record.Started.isValid());
    QCOMPARE(record.Started, result.Started);
    QCOMPARE(record.Seconds, result.Seconds);
    // The wait for the device is told when it begins and ends; a change not sent has none.
    QCOMPARE(report.Events.contains("waiting " + newIP),
             verify && end == TAddressChangeResult::Sent);
}

// One datagram in five lost each way, the command among them: it goes out again while the device
// still answers at its old address, and the change is seen.
void tst_AddressChange::verifiedOverLossyLink()
{
    QVERIFY2(m_bed->setLoss(20), qPrintable(m_bed->error()));
    const TSimDevice sim = m_bed->device(Taking);
    TAddressChangeRequest request;
    request.MAC = QByteArray::fromHex(sim.mac.toLatin1().replace('-', ""));
    request.OldIP = sim.ip;
    request.AnswersBroadcast = true;
    request.NewIP = QStringLiteral("10.77.0.60");
    TRecordingChange report;
    TAdapterPorts ports;

    const TAddressChangeResult result = TAddressChangeJob(ports, report.Report()).Run(request);

    QVERIFY2(result.Succeeded(), qPrintable(result.ReportText()));
    QCOMPARE(m_bed->addressesOf(Taking), QStringList{request.NewIP});
}

// The seconds that a question waits for the operator are no part of the change's.
void tst_AddressChange::questionTimeLeftOut()
{
    TAddressChangeRequest request;
    request.MAC = QByteArray::fromHex(m_bed->device(0).mac.toLatin1().replace('-', ""));
    request.NewIP = QStringLiteral("10.99.0.5");
    TAddressChangeReport report = TRecordingChange().Report();
    double asked = 0;
    report.Confirm = [&asked](const QString&) {
        const TStopWatch open;
        QTest::qSleep(300);
        asked = open.ElapsedSeconds();
        return false;
    };
    TAdapterPorts ports;
    const TStopWatch whole;

    const TAddressChangeResult result = TAddressChangeJob(ports, report).Run(request);

    QCOMPARE(result.End, TAddressChangeResult::Declined);
    QVERIFY(asked > 0);
    QVERIFY2(result.Seconds >= 0 && result.Seconds + asked <= whole.ElapsedSeconds(),
             qPrintable(QStringLiteral("%1 + %2").arg(result.Seconds).arg(asked)));
    QCOMPARE(result.Record.Seconds, result.Seconds);
}

void tst_AddressChange::notStarted()
{
    TAddressChangeRequest request;
    request.MAC = QByteArray::fromHex("02000000002A");
    request.NewIP = QStringLiteral("10.77.000.070");

    const TAddressChangeResult result = AddressChangeNotStarted(request);

    QVERIFY(!result.Succeeded());
    QCOMPARE(result.Summary(), QStringLiteral("not started"));
    QCOMPARE(result.Record.Outcome, QStringLiteral("not_started"));
    QCOMPARE(result.Record.IP, QStringLiteral("10.77.0.70"));
    QCOMPARE(result.Record.MAC, QStringLiteral("02-00-00-00-00-2A"));
    QVERIFY(!result.Record.Started.isValid());
}

QTEST_GUILESS_MAIN(tst_AddressChange)
#include "tst_addresschange.moc"
