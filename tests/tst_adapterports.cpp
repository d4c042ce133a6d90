// The sockets of the adapters in a bed whose client has two adapters on two segments, the default
// route on the first: what goes out through each, and through which each reply came.
#include "device/uAdapterPorts.h"
#include "device/uAdapters.h"
#include "device/uDeviceDiscovery.h"
#include "ipassign/uAddressChange.h"
#include "support/NetIsolation.h"
#include "support/TDeviceBed.h"
#include "util/uErrors.h"
#include "util/uMiscUtils.h"

#include <QProcess>
#include <QSet>
#include <QTest>

#include <memory>

namespace {

const quint16 DevicePort = 30718;
const int ReplyWait = 200;
const QByteArray Discovery("\0\0\0\xF6", 4);
const QByteArray TypeQuery("\0\0\0\xE4", 4);

const QString OnFirst = QStringLiteral("10.77.0.2");
const QString OnOther = QStringLiteral("192.168.5.20");
// On the other segment, in neither adapter's subnet: only a datagram sent out through the other
// adapter reaches it, since the default route leads onto the first segment.
const QString Stray = QStringLiteral("10.9.9.9");

// "<sender> via <adapter name>" for each datagram that arrives within one reply wait after another.
QStringList Arrivals(TAdapterPorts& ports)
{
    QStringList arrivals;
    while (const std::optional<TAdapterDatagram> datagram = ports.Receive(ReplyWait))
        arrivals.append(datagram->PeerIP + QStringLiteral(" via ") +
                        ports.Adapters().at(datagram->Adapter).Name);
    arrivals.sort();
    return arrivals;
}

bool RunIp(const QStringList& arguments)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    return ip.waitForFinished() && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
}

} // namespace

class tst_AdapterPorts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void broadcastGoesThroughEveryAdapter();
    void sendLeavesByItsAdapter_data();
    void sendLeavesByItsAdapter();
    void failingAdapterSparesTheOthers_data();
    void failingAdapterSparesTheOthers();
    void everyAdapterFailing();
    void refusedPinKeepsTheAdapter();

private:
    int AdapterNamed(const TAdapterPorts& ports, const QString& name) const;

    std::unique_ptr<TDeviceBed> m_bed;
};

void tst_AdapterPorts::init()
{
    REQUIRE_ISOLATED_NETWORK();
    m_bed = std::make_unique<TDeviceBed>();
    m_bed->addAdapter(1, OtherSegmentAdapter);
    TSimDevice onFirst;
    onFirst.ip = OnFirst;
    QVERIFY(m_bed->start(
        {onFirst, OnOtherSegment(TSimDevice(), OnOther), OnOtherSegment(TSimDevice(), Stray)}));
}

void tst_AdapterPorts::cleanup()
{
    m_bed.reset();
}

int tst_AdapterPorts::AdapterNamed(const TAdapterPorts& ports, const QString& name) const
{
    for (int i = 0; i < ports.Adapters().size(); ++i) {
        if (ports.Adapters().at(i).Name == name)
            return i;
    }
    return -1;
}

void tst_AdapterPorts::broadcastGoesThroughEveryAdapter()
{
    TAdapterPorts ports(SearchAdapters());
    QCOMPARE(ports.Adapters().size(), 2);
    QVERIFY(ports.Broadcast(Discovery, DevicePort).isEmpty());
    const QString first = m_bed->adapterName(0);
    const QString other = m_bed->adapterName(1);
    QCOMPARE(Arrivals(ports), (QStringList{OnFirst + " via " + first, Stray + " via " + other,
                                           OnOther + " via " + other}));
}

void tst_AdapterPorts::sendLeavesByItsAdapter_data()
{
    QTest::addColumn<int>("adapter");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("answered");
    QTest::addRow("in the subnet of the adapter without the default route") << 1 << OnOther << true;
    QTest::addRow("outside every subnet, through the adapter of its segment") << 1 << Stray << true;
    QTest::addRow("outside every subnet, through the adapter of the default route")
        << 0 << Stray << false;
    QTest::addRow("in the other adapter's subnet: it does not leave by that one")
        << 0 << OnOther << false;
}

void tst_AdapterPorts::sendLeavesByItsAdapter()
{
    QFETCH(int, adapter);
    QFETCH(QString, host);
    QFETCH(bool, answered);
    TAdapterPorts ports(SearchAdapters());
    const int index = AdapterNamed(ports, m_bed->adapterName(adapter));
    QVERIFY(index >= 0);
    ports.Send(index, TypeQuery, host, DevicePort);
    const QStringList expected =
        answered ? QStringList{host + " via " + ports.Adapters().at(index).Name} : QStringList();
    QCOMPARE(Arrivals(ports), expected);
}

void tst_AdapterPorts::failingAdapterSparesTheOthers_data()
{
    QTest::addColumn<bool>("linkDown");
    QTest::addColumn<QString>("error");
    QTest::addRow("sending forbidden while the adapter stays up")
        << false << QStringLiteral("Socket Error # 1\r\nOperation not permitted");
    QTest::addRow("the link went down between listing and sending")
        << true << QStringLiteral("Socket Error # 101\r\nNetwork is unreachable");
}

void tst_AdapterPorts::failingAdapterSparesTheOthers()
{
    QFETCH(bool, linkDown);
    QFETCH(QString, error);
    TAdapterPorts ports(SearchAdapters());
    const QString other = m_bed->adapterName(1);
    if (linkDown)
        QVERIFY(RunIp({"-n", m_bed->clientNamespace(), "link", "set", other, "down"}));
    else
        QVERIFY2(m_bed->blockSendingFrom(OtherSegmentAdapter.section('/', 0, 0)),
                 qPrintable(m_bed->error()));
    const QList<TAdapterFailure> failures = ports.Broadcast(Discovery, DevicePort);
    QCOMPARE(failures.size(), 1);
    QCOMPARE(ports.Adapters().at(failures.first().Adapter).Name, other);
    QCOMPARE(failures.first().Error, error);
    QCOMPARE(Arrivals(ports), QStringList{OnFirst + " via " + m_bed->adapterName(0)});
}

void tst_AdapterPorts::everyAdapterFailing()
{
    TAdapterPorts ports(SearchAdapters());
    QVERIFY(m_bed->blockSendingFrom(m_bed->clientIP()));
    QVERIFY(m_bed->blockSendingFrom(OtherSegmentAdapter.section('/', 0, 0)));
    QCOMPARE(ports.Broadcast(Discovery, DevicePort).size(), 2);
    QVERIFY(!ports.Receive(ReplyWait));
    QVERIFY_THROWS_EXCEPTION(EDovrelError, ports.Send(0, TypeQuery, OnFirst, DevicePort));
}

// An interface index that names no interface: the system refuses to pin a socket to it, as a
// stack without the option does.
void tst_AdapterPorts::refusedPinKeepsTheAdapter()
{
    QList<TAdapter> adapters = SearchAdapters();
    const int first = AdapterNamed(TAdapterPorts(adapters), m_bed->adapterName(0));
    QVERIFY(first >= 0);
    TAdapter unpinned = adapters.at(first);
    unpinned.Index = 999999;
    TAdapterPorts ports({unpinned});
    TTypeNames typeNames;
    SetDefaultTypeNames(typeNames);
    const std::optional<TSearchOutcome> outcome = SearchDevices(ports, typeNames);
    QVERIFY(outcome);
    QCOMPARE(outcome->Unpinned, QList<int>{0});
    QVERIFY(outcome->Failures.isEmpty());
    QCOMPARE(outcome->Devices.size(), 1);
    QCOMPARE(outcome->Devices.first().IP, OnFirst);
    QCOMPARE(outcome->Devices.first().Firmware, QStringLiteral("1-4-5.00"));

    const QString moved = QStringLiteral("10.77.0.60");
    QVERIFY(BroadcastIPSetup(ports, *ParseMAC(outcome->Devices.first().MAC), moved).isEmpty());
    QTRY_COMPARE(m_bed->addressesOf(0), QStringList{moved});
}

QTEST_APPLESS_MAIN(tst_AdapterPorts)
#include "tst_adapterports.moc"
