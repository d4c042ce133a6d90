// What the operator is told about the adapters of a search, from the search's outcome alone.
#include "device/uSearchReport.h"
#include "support/TestAdapter.h"

#include <QTest>

namespace {

const TAdapter Cable = Adapter(QStringLiteral("eth0"), QStringLiteral("10.77.0.1"), 16);
const TAdapter Cabinet = Adapter(QStringLiteral("eth1"), QStringLiteral("192.168.5.10"), 24);
const TAdapter Wireless = Adapter(QStringLiteral("Wi-Fi 2"), QStringLiteral("172.16.4.9"), 22);

// Expected as the second line whenever at least one adapter was searched. The rows without any
// adapter expect no such line.
const QString Firewall = QStringLiteral(
    "Devices answer to UDP port 30718 of this computer, so a firewall must let those replies in.");

// Leaves every other member at its default. A test that needs pins refused sets Unpinned on the
// returned outcome itself.
TSearchOutcome Outcome(const QList<TAdapter>& adapters, const QList<TAdapterFailure>& failures)
{
    TSearchOutcome outcome;
    outcome.Adapters = adapters;
    outcome.Failures = failures;
    return outcome;
}

} // namespace

// QTest::addColumn and QFETCH carry values through QVariant, which needs these types declared as
// metatypes. The macro has to stand outside any namespace and ahead of the first use as a column
// type.
Q_DECLARE_METATYPE(TAdapter)
Q_DECLARE_METATYPE(TSearchOutcome)

class tst_SearchReport : public QObject
{
    Q_OBJECT

private slots:
    void deviceAdapterText_data();
    void deviceAdapterText();
    void noDeviceLines_data();
    void noDeviceLines();
    void targetLines();
    void unpinnedNote_data();
    void unpinnedNote();
};

void tst_SearchReport::deviceAdapterText_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<TAdapter>("adapter");
    QTest::addColumn<bool>("inSubnet");
    QTest::addColumn<QString>("text");
    QTest::addRow("in its adapter's subnet")
        << "192.168.5.77" << Cabinet << true << "Found through adapter eth1 (192.168.5.10/24).";
    QTest::addRow("outside it: why that matters, in one sentence")
        << "10.9.9.9" << Cabinet << false
        << "10.9.9.9 is outside the network of adapter eth1 (192.168.5.10/24): give the device "
           "an address in that network before uploading to it.";
    QTest::addRow("the broadcast address of the subnet is still inside")
        << "172.16.7.255" << Wireless << true << "Found through adapter Wi-Fi 2 (172.16.4.9/22).";
    // One address above the row before, and already the start of the next /22 block.
    QTest::addRow("just past the subnet")
        << "172.16.8.0" << Wireless << false
        << "172.16.8.0 is outside the network of adapter Wi-Fi 2 (172.16.4.9/22): give the device "
           "an address in that network before uploading to it.";
}

void tst_SearchReport::deviceAdapterText()
{
    QFETCH(QString, ip);
    QFETCH(TAdapter, adapter);
    QFETCH(bool, inSubnet);
    QFETCH(QString, text);
    // Only the address and the adapter are filled in, so both results must follow from these two.
    TXPortdef entry;
    entry.IP = ip;
    entry.Adapter = adapter;
    // The yes or no answer is checked apart from the text, so a failure shows whether the subnet
    // test or the wording is off.
    QCOMPARE(InAdapterSubnet(entry), inSubnet);
    QCOMPARE(DeviceAdapterText(entry), text);
}

void tst_SearchReport::noDeviceLines_data()
{
    QTest::addColumn<TSearchOutcome>("outcome");
    QTest::addColumn<QStringList>("lines");
    QTest::addRow("no adapter to search")
        << Outcome({}, {})
        << QStringList{"No device was searched for: this computer has no network adapter that is "
                       "up, can broadcast and has an IPv4 address."};
    QTest::addRow("one adapter")
        << Outcome({Cabinet}, {})
        << QStringList{"No device answered through adapter eth1 (192.168.5.10/24).", Firewall};
    // The order is that of the outcome's list, not sorted: eth1 comes last here because Cabinet
    // was given last.
    QTest::addRow("several adapters, in their order")
        << Outcome({Cable, Wireless, Cabinet}, {})
        << QStringList{"No device answered through adapters eth0 (10.77.0.1/16), Wi-Fi 2 "
                       "(172.16.4.9/22), eth1 (192.168.5.10/24).",
                       Firewall};
    // The 0 is an index into the adapters, so Cable drops out and only Cabinet is named, in the
    // singular wording. The system's two-line error text must not show up in these lines.
    QTest::addRow("an adapter that failed was not searched")
        << Outcome({Cable, Cabinet}, {{0, "Socket Error # 101\r\nNetwork is unreachable"}})
        << QStringList{"No device answered through adapter eth1 (192.168.5.10/24).", Firewall};
}

void tst_SearchReport::noDeviceLines()
{
    QFETCH(TSearchOutcome, outcome);
    QFETCH(QStringList, lines);
    QCOMPARE(NoDeviceLines(outcome), lines);
}

// This computer's own address among the targets is named as such, once, and not as a stranger
// that answers ICMP echo; the others follow in their kinds' order.
void tst_SearchReport::targetLines()
{
    TSearchOutcome outcome = Outcome({Cable}, {});
    outcome.TargetFailures = {{QStringLiteral("10.3.0.0/24"), 254, QStringLiteral("no route")}};
    outcome.OwnTargets = {QStringLiteral("10.77.0.1")};
    outcome.Silent = {{QStringLiteral("10.2.0.20"), true}};
    QCOMPARE(TargetLines(outcome),
             QStringList({"Could not send to 10.3.0.0/24 (254 of its addresses): no route",
                          "10.77.0.1 is an address of this computer, not of a device: it was not "
                          "asked.",
                          "10.2.0.20 answers ICMP echo but not the device port (UDP 30718): a "
                          "computer there, or a firewall that stops the request or the reply."}));
}

void tst_SearchReport::unpinnedNote_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<TAdapter>("adapter");
    QTest::addColumn<QList<int>>("unpinned");
    QTest::addColumn<QString>("note");
    const QString outside = QStringLiteral(
        "The system refused to pin the outgoing adapter eth1 (192.168.5.10/24): queries to "
        "10.9.9.9 follow the routing table and may not reach it.");
    // Unpinned holds indexes into the outcome's adapters. unpinnedNote() builds that list as
    // Cable, Cabinet, so 1 means Cabinet and 0 means Cable.
    QTest::addRow("outside the subnet of an unpinned adapter")
        << "10.9.9.9" << Cabinet << QList<int>{1} << outside;
    QTest::addRow("in the subnet: the routing table leads there anyway")
        << "192.168.5.77" << Cabinet << QList<int>{1} << QString();
    // Index 0 is Cable, while the entry was found through Cabinet. A refusal on an adapter that
    // the entry does not use gives no note.
    QTest::addRow("outside, but its adapter was pinned; another one was not")
        << "10.9.9.9" << Cabinet << QList<int>{0} << QString();
    QTest::addRow("every adapter pinned") << "10.9.9.9" << Cabinet << QList<int>{} << QString();
}

void tst_SearchReport::unpinnedNote()
{
    QFETCH(QString, ip);
    QFETCH(TAdapter, adapter);
    QFETCH(QList<int>, unpinned);
    QFETCH(QString, note);
    // The order of these two is what the indexes in the rows refer to: swapping them would turn
    // the expected notes around.
    TSearchOutcome outcome = Outcome({Cable, Cabinet}, {});
    outcome.Unpinned = unpinned;
    TXPortdef entry;
    entry.IP = ip;
    entry.Adapter = adapter;
    QCOMPARE(UnpinnedNote(entry, outcome), note);
}

QTEST_APPLESS_MAIN(tst_SearchReport)
#include "tst_searchreport.moc"
