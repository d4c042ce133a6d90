// The adapters a search covers, listed in a network namespace of the test's own, and the subnet
// arithmetic of one adapter.
#include "device/uAdapters.h"
#include "support/NetIsolation.h"
#include "support/TestNetns.h"

#include <QTest>

class tst_Adapters : public QObject
{
    Q_OBJECT

private slots:
    void searchAdapters_data();
    void searchAdapters();
    void subnet_data();
    void subnet();
};

void tst_Adapters::searchAdapters_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("listed");
    const QStringList veth{"ip link add lan0 type veth peer name lan1", "ip link set lan1 up"};
    QTest::addRow("loopback alone is none") << QStringList() << QStringList();
    QTest::addRow("every IPv4 address of an adapter, no IPv6 one")
        << veth + QStringList{"ip addr add 10.1.0.5/24 dev lan0",
                              "ip addr add 10.2.0.5/16 dev lan0",
                              "ip -6 addr add fd00::5/64 dev lan0", "ip link set lan0 up"}
        << QStringList{"lan0 10.1.0.5/24", "lan0 10.2.0.5/16"};
    QTest::addRow("an adapter with IPv6 alone is none")
        << veth + QStringList{"ip -6 addr add fd00::5/64 dev lan0", "ip link set lan0 up"}
        << QStringList();
    QTest::addRow("an adapter that is down is none")
        << veth + QStringList{"ip addr add 10.1.0.5/24 dev lan0"} << QStringList();
    QTest::addRow("an adapter that cannot broadcast is none")
        << QStringList{"ip tuntap add dev tun0 mode tun", "ip addr add 10.3.0.1/24 dev tun0",
                       "ip link set tun0 up"}
        << QStringList();
    QTest::addRow("several adapters, in the system's order")
        << veth + QStringList{"ip addr add 10.1.0.5/24 dev lan0", "ip link set lan0 up",
                              "ip link add wifi0 type veth peer name wifi1",
                              "ip addr add 192.168.7.2/23 dev wifi0", "ip link set wifi0 up"}
        << QStringList{"lan0 10.1.0.5/24", "wifi0 192.168.7.2/23"};
}

void tst_Adapters::searchAdapters()
{
    QFETCH(QStringList, commands);
    QFETCH(QStringList, listed);
    REQUIRE_ISOLATED_NETWORK();
    TTestNetns netns(QStringLiteral("ad"));
    for (const QString& command : commands)
        QVERIFY2(netns.Exec(command), qPrintable(netns.Problem()));
    QVERIFY2(netns.Enter(), qPrintable(netns.Problem()));
    QStringList shown;
    for (const TAdapter& adapter : SearchAdapters()) {
        shown.append(adapter.Name + QLatin1Char(' ') + adapter.AddressWithPrefix());
        QVERIFY(adapter.Index > 0);
    }
    QCOMPARE(shown, listed);
}

void tst_Adapters::subnet_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("prefix");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("inSubnet");
    QTest::addRow("in a /24") << "192.168.5.10" << 24 << "192.168.5.200" << true;
    QTest::addRow("outside a /24") << "192.168.5.10" << 24 << "10.9.9.9" << false;
    QTest::addRow("a /23 spans two third parts") << "192.168.7.2" << 23 << "192.168.6.9" << true;
    QTest::addRow("a /32 holds itself alone") << "10.0.0.1" << 32 << "10.0.0.2" << false;
    QTest::addRow("a /0 holds every address") << "10.0.0.1" << 0 << "203.0.113.7" << true;
    QTest::addRow("an IPv6 address is in no IPv4 subnet") << "10.0.0.1" << 0 << "::1" << false;
}

void tst_Adapters::subnet()
{
    QFETCH(QString, address);
    QFETCH(int, prefix);
    QFETCH(QString, other);
    QFETCH(bool, inSubnet);
    const TAdapter adapter{QStringLiteral("eth1"), QHostAddress(address), prefix, 3};
    QCOMPARE(adapter.InSubnet(QHostAddress(other)), inSubnet);
    QCOMPARE(adapter.AddressWithPrefix(), QStringLiteral("%1/%2").arg(address).arg(prefix));
}

QTEST_APPLESS_MAIN(tst_Adapters)
#include "tst_adapters.moc"
