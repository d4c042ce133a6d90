// The way the routing table gives to an address, read from a table of the test's own in a
// network namespace: the router on it, or none where the address is on a link of this computer.
#include "device/uRoutes.h"
#include "support/NetIsolation.h"
#include "support/TestNetns.h"

#include <QTest>

class tst_Routes : public QObject
{
    Q_OBJECT

private slots:
    void routeGateway_data();
    void routeGateway();
};

void tst_Routes::routeGateway_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("gateway");
    // No router: the address is on a link of this computer.
    const QString onLink;
    QTest::addRow("on the adapter's own network") << "10.77.3.4" << onLink;
    QTest::addRow("anywhere else, through the default route's router") << "10.4.0.1"
                                                                       << "10.77.0.254";
    QTest::addRow("an outside network on the link beats the default route") << "10.9.0.5" << onLink;
    QTest::addRow("of two equal prefixes, the lower metric") << "10.3.0.5"
                                                             << "10.77.0.252";
    QTest::addRow("a longer prefix beats a lower metric") << "10.3.5.1"
                                                          << "10.77.0.251";
}

void tst_Routes::routeGateway()
{
    QFETCH(QString, address);
    QFETCH(QString, gateway);
    REQUIRE_ISOLATED_NETWORK();
    TTestNetns netns(QStringLiteral("rt"));
    // A site's computer: its own network, a default route, a second network on the same cable
    // (a plant network without a router of its own), and one reached through two routers.
    for (const char* command :
         {"ip link add lan0 type veth peer name lan1", "ip link set lan1 up",
          "ip addr add 10.77.0.1/16 dev lan0", "ip link set lan0 up",
          "ip route add default via 10.77.0.254", "ip route add 10.9.0.0/16 dev lan0",
          "ip route add 10.3.0.0/16 via 10.77.0.253 metric 20",
          "ip route add 10.3.0.0/16 via 10.77.0.252 metric 10",
          "ip route add 10.3.5.0/24 via 10.77.0.251 metric 30"})
        QVERIFY2(netns.Exec(QString::fromLatin1(command)), qPrintable(netns.Problem()));
    QVERIFY2(netns.Enter(), qPrintable(netns.Problem()));
    const std::optional<QHostAddress> router = RouteGateway(QHostAddress(address));
    QCOMPARE(router ? router->toString() : QString(), gateway);
}

QTEST_APPLESS_MAIN(tst_Routes)
#include "tst_routes.moc"
