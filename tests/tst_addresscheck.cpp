#include "ipassign/uAddressCheck.h"
#include "support/TestAdapter.h"

#include <QTest>

// The rules for a new device address against this computer's networks, on networks made up here.
class tst_AddressCheck : public QObject
{
    Q_OBJECT

private slots:
    void checkNewAddress_data();
    void checkNewAddress();
};

namespace {

// Two adapters on two segments, point-to-point links of four and of two addresses, a host route
// of one, and the loopback.
THostNetworks Host()
{
    const QList<TAdapter> adapters{
        Adapter("eth0", "198.18.0.1", 24), Adapter("wlan0", "198.19.4.20", 22),
        Adapter("ptp0", "198.20.0.6", 31), Adapter("ptp1", "198.20.1.5", 30),
        Adapter("tun0", "198.20.2.9", 32)};
    QList<QHostAddress> own;
    for (const TAdapter& adapter : adapters)
        own.append(adapter.Address);
    own.append(QHostAddress(QStringLiteral("127.0.0.1")));
    own.append(QHostAddress(QStringLiteral("10.8.0.2"))); // a VPN's, which searches skip
    return {adapters, own};
}

const QString Networks =
    QStringLiteral("198.18.0.1/24 on eth0, 198.19.4.20/22 on wlan0, 198.20.0.6/31 on ptp0, "
                   "198.20.1.5/30 on ptp1, 198.20.2.9/32 on tun0");

QString Refused(const QString& reason)
{
    return reason + QStringLiteral(": no device can take it.");
}

QString Outside(const QString& address, const QString& networks)
{
    return address + QStringLiteral(" lies outside every network of this computer (") + networks +
           QStringLiteral("). After the change this computer cannot reach the device at that "
                          "address. Do you really want to use this address?");
}

} // namespace

Q_DECLARE_METATYPE(TAddressCheck::TVerdict)
Q_DECLARE_METATYPE(THostNetworks)

void tst_AddressCheck::checkNewAddress_data()
{
    QTest::addColumn<QString>("newIP");
    QTest::addColumn<THostNetworks>("host");
    QTest::addColumn<TAddressCheck::TVerdict>("verdict");
    QTest::addColumn<QString>("text");
    const THostNetworks host = Host();
    const auto usable = TAddressCheck::Usable;
    const auto refused = TAddressCheck::Refused;
    const auto outside = TAddressCheck::OutsideNetworks;

    QTest::addRow("a free host address of the first subnet")
        << "198.18.0.201" << host << usable << "";
    QTest::addRow("the second adapter's subnet counts as well")
        << "198.19.7.254" << host << usable << "";
    QTest::addRow("a /31 has no network address of its own")
        << "198.20.0.7" << host << usable << "";
    QTest::addRow("a /30's other host address") << "198.20.1.6" << host << usable << "";
    QTest::addRow("a /30's network address")
        << "198.20.1.4" << host << refused
        << Refused("198.20.1.4 is the network address of 198.20.1.4/30 on ptp1");
    QTest::addRow("a /30's broadcast address")
        << "198.20.1.7" << host << refused
        << Refused("198.20.1.7 is the broadcast address of 198.20.1.4/30 on ptp1");
    QTest::addRow("next to a /32, outside it")
        << "198.20.2.8" << host << outside << Outside("198.20.2.8", Networks);
    QTest::addRow("the subnet's broadcast address")
        << "198.18.0.255" << host << refused
        << Refused("198.18.0.255 is the broadcast address of 198.18.0.0/24 on eth0");
    QTest::addRow("the subnet's network address")
        << "198.18.0.0" << host << refused
        << Refused("198.18.0.0 is the network address of 198.18.0.0/24 on eth0");
    QTest::addRow("the broadcast address of a /22, written with leading zeros")
        << "198.019.007.255" << host << refused
        << Refused("198.19.7.255 is the broadcast address of 198.19.4.0/22 on wlan0");
    QTest::addRow("an adapter's own address")
        << "198.19.4.20" << host << refused
        << Refused("198.19.4.20 is an address of this computer");
    QTest::addRow("an address of this computer that searches skip")
        << "10.8.0.2" << host << refused << Refused("10.8.0.2 is an address of this computer");
    QTest::addRow("0.0.0.0") << "0.0.0.0" << host << refused
                             << Refused("0.0.0.0 is a \"this network\" address (0.0.0.0/8)");
    QTest::addRow("the lowest multicast address")
        << "224.0.0.0" << host << refused
        << Refused("224.0.0.0 is a multicast address (224.0.0.0/4)");
    QTest::addRow("the highest multicast address, in hexadecimal parts")
        << "$EF.$FF.$FF.$FF" << host << refused
        << Refused("239.255.255.255 is a multicast address (224.0.0.0/4)");
    QTest::addRow("the limited broadcast")
        << "255.255.255.255" << host << refused
        << Refused("255.255.255.255 is a limited broadcast address (255.255.255.255/32)");
    QTest::addRow("a reserved address") << "240.0.0.1" << host << refused
                                        << Refused("240.0.0.1 is a reserved address (240.0.0.0/4)");
    QTest::addRow("a loopback address") << "127.0.0.5" << host << refused
                                        << Refused("127.0.0.5 is a loopback address (127.0.0.0/8)");
    QTest::addRow("just above the first subnet")
        << "198.18.1.1" << host << outside << Outside("198.18.1.1", Networks);
    QTest::addRow("just below the second subnet")
        << "198.19.3.255" << host << outside << Outside("198.19.3.255", Networks);
    QTest::addRow("a network of another site, whose network address is no concern here")
        << "10.1.0.0" << host << outside << Outside("10.1.0.0", Networks);
    QTest::addRow("a computer without adapters, where the command cannot go out anyway")
        << "198.18.0.201" << THostNetworks() << usable << "";
}

void tst_AddressCheck::checkNewAddress()
{
    QFETCH(QString, newIP);
    QFETCH(THostNetworks, host);
    QFETCH(TAddressCheck::TVerdict, verdict);
    QFETCH(QString, text);
    const TAddressCheck check = CheckNewAddress(newIP, host);
    QCOMPARE(check.Text, text);
    QCOMPARE(check.Verdict, verdict);
}

QTEST_APPLESS_MAIN(tst_AddressCheck)
#include "tst_addresscheck.moc"
