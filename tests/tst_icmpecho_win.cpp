#include "util/uIcmpEcho.h"

#include "support/NetIsolation.h"

#include <QHostAddress>
#include <QTest>

#include <winsock2.h>

#include <iphlpapi.h>

Q_DECLARE_METATYPE(TEchoOutcome)

// The system's echo service (IcmpSendEcho2) where, beside loopback, only a link of the tests' own
// is up (under Wine the namespace of tests/windows/wine-session.sh gives it 10.55.0.1/24): what
// loopback answers, an address on the link that nobody owns, and one that no route reaches.
// Resolving names is the part every platform shares; tst_icmpecho tests it.
class tst_IcmpEchoWin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void echoService_data();
    void echoService();
};

void tst_IcmpEchoWin::initTestCase()
{
    REQUIRE_ISOLATED_NETWORK();
}

void tst_IcmpEchoWin::echoService_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<TEchoOutcome>("outcome");
    QTest::addColumn<QString>("error");
    QTest::addRow("loopback answers") << "127.0.0.1" << TEchoOutcome::Reply << QString();
    QTest::addRow("another loopback address answers")
        << "127.0.0.9" << TEchoOutcome::Reply << QString();
    QTest::addRow("nobody owns the address") << "10.55.0.9" << TEchoOutcome::NoReply << QString();
    // Without a route the service ends in its "general failure" (IP_GENERAL_FAILURE), as ping
    // reports it; the request is never sent.
    QTest::addRow("an address no route reaches")
        << "10.1.0.77" << TEchoOutcome::Failed
        << QStringLiteral("ICMP echo failed with status %1").arg(IP_GENERAL_FAILURE);
}

void tst_IcmpEchoWin::echoService()
{
    QFETCH(QString, address);
    QFETCH(TEchoOutcome, outcome);
    QFETCH(QString, error);
    REQUIRE_ISOLATED_NETWORK();

    const TEchoResult result = IcmpEchoTo(QHostAddress(address), 400);

    QCOMPARE(result.Error, error);
    QCOMPARE(result.Outcome, outcome);
    if (outcome == TEchoOutcome::Reply)
        QVERIFY(result.RoundTripMs >= 0);
}

QTEST_GUILESS_MAIN(tst_IcmpEchoWin)
#include "tst_icmpecho_win.moc"
