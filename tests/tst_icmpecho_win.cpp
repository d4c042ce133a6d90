#include "util/uIcmpEcho.h"

#include "support/NetIsolation.h"

#include <QHostAddress>
#include <QTest>

Q_DECLARE_METATYPE(TEchoOutcome)

// The system's echo service (IcmpSendEcho2), where only loopback is up: what loopback answers
// and what an address that no link reaches gives.
class tst_IcmpEchoWin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void echoService_data();
    void echoService();
    void resolvesNames_data();
    void resolvesNames();
};

void tst_IcmpEchoWin::initTestCase()
{
    REQUIRE_ISOLATED_NETWORK();
}

void tst_IcmpEchoWin::echoService_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<TEchoOutcome>("outcome");
    QTest::addRow("loopback answers") << "127.0.0.1" << TEchoOutcome::Reply;
    QTest::addRow("another loopback address answers") << "127.0.0.9" << TEchoOutcome::Reply;
    QTest::addRow("an address no link reaches") << "10.1.0.77" << TEchoOutcome::Unreachable;
}

void tst_IcmpEchoWin::echoService()
{
    QFETCH(QString, address);
    QFETCH(TEchoOutcome, outcome);
    REQUIRE_ISOLATED_NETWORK();

    const TEchoResult result = IcmpEchoTo(QHostAddress(address), 400);

    QCOMPARE(result.Error, QString());
    QCOMPARE(result.Outcome, outcome);
    if (outcome == TEchoOutcome::Reply)
        QVERIFY(result.RoundTripMs >= 0);
}

void tst_IcmpEchoWin::resolvesNames_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<TEchoOutcome>("outcome");
    QTest::addRow("a name from the hosts file") << "localhost" << TEchoOutcome::Reply;
    QTest::addRow("dotted address with blanks around") << " 127.0.0.1 " << TEchoOutcome::Reply;
    QTest::addRow("a name that resolves to nothing")
        << "no-such-device.invalid" << TEchoOutcome::Failed;
    QTest::addRow("empty") << "" << TEchoOutcome::Failed;
}

void tst_IcmpEchoWin::resolvesNames()
{
    QFETCH(QString, host);
    QFETCH(TEchoOutcome, outcome);
    REQUIRE_ISOLATED_NETWORK();

    const TEchoResult result = IcmpEcho(host, 400);

    QCOMPARE(result.Outcome, outcome);
    QCOMPARE(result.Error.isEmpty(), outcome != TEchoOutcome::Failed);
}

QTEST_GUILESS_MAIN(tst_IcmpEchoWin)
#include "tst_icmpecho_win.moc"
