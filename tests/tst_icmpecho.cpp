/*
 * Sends ICMP echo requests by three separate ways through a small network of real namespaces and
 * checks what each comes back with. Setup creates the namespaces, wires them with ip and sysctl,
 * lets this process's group use ping sockets and then enters the host namespace, where the table
 * rows run. One test enters a bare namespace instead, to see ping sockets refused and the
 * automatic choice still succeed. The rows for a fixed way pass a parsed address to IcmpEchoBy,
 * while those for names pass raw text to IcmpEcho.
 */
#include "util/uIcmpEcho.h"

#include "support/NetIsolation.h"
#include "support/TestNetns.h"

#include <QHostAddress>
#include <QTest>

#include <memory>
#include <unistd.h>

// addColumn and QFETCH carry the enum inside a QVariant, which has to know it as a metatype.
Q_DECLARE_METATYPE(TEchoOutcome)
Q_DECLARE_METATYPE(TEchoWay)

// The test runs in a namespace of its own, "host" (10.1.0.1), wired to a router (10.1.0.2) that
// reaches a second router (10.2.0.2). The first router refuses 10.8.0.0/24 with an ICMP
// unreachable; the two routers send 10.9.0.0/24 to each other until its TTL runs out. The host's
// own table has an unreachable route (10.96.0.0/24) and a blackhole (10.97.0.0/24); 10.1.0.77
// is on the link but owned by nobody.
class tst_IcmpEcho : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void eachWay_data();
    void eachWay();
    void pingSocketsDeniedFallsBack();
    void resolvesNames_data();
    void resolvesNames();

private:
    bool Build();
    bool AllowPingSockets();

    // Empty until initTestCase fills them. QtTest calls cleanupTestCase even after a failed or
    // skipped setup, and reset() on an empty pointer does nothing.
    std::unique_ptr<TTestNetns> m_host;
    std::unique_ptr<TTestNetns> m_router;
    std::unique_ptr<TTestNetns> m_farRouter;
};

bool tst_IcmpEcho::Build()
{
    TTestNetns* const host = m_host.get();
    TTestNetns* const router = m_router.get();
    TTestNetns* const far = m_farRouter.get();
    const QList<std::pair<TTestNetns*, QString>> steps = {
        {host,
         QStringLiteral("ip link add dvlt0 type veth peer name dvlr0 netns ") + router->Name()},
        {router,
         QStringLiteral("ip link add dvlr1 type veth peer name dvlr2 netns ") + far->Name()},
        {host, QStringLiteral("ip addr add 10.1.0.1/24 dev dvlt0")},
        {host, QStringLiteral("ip link set dvlt0 up")},
        {host, QStringLiteral("ip route add default via 10.1.0.2")},
        {host, QStringLiteral("ip route add unreachable 10.96.0.0/24")},
        {host, QStringLiteral("ip route add blackhole 10.97.0.0/24")},
        {router, QStringLiteral("ip addr add 10.1.0.2/24 dev dvlr0")},
        {router, QStringLiteral("ip addr add 10.2.0.1/24 dev dvlr1")},
        {router, QStringLiteral("ip link set dvlr0 up")},
        {router, QStringLiteral("ip link set dvlr1 up")},
        {router, QStringLiteral("ip route add unreachable 10.8.0.0/24")},
        {router, QStringLiteral("ip route add 10.9.0.0/24 via 10.2.0.2")},
        {router, QStringLiteral("sysctl -qw net.ipv4.ip_forward=1")},
        {far, QStringLiteral("ip addr add 10.2.0.2/24 dev dvlr2")},
        {far, QStringLiteral("ip link set dvlr2 up")},
        {far, QStringLiteral("ip route add default via 10.2.0.1")},
        {far, QStringLiteral("sysctl -qw net.ipv4.ip_forward=1")},
        // Every row gets its ICMP error, however fast the rows follow each other.
        {router, QStringLiteral("sysctl -qw net.ipv4.icmp_ratelimit=0")},
        {far, QStringLiteral("sysctl -qw net.ipv4.icmp_ratelimit=0")},
    };
    // Stops at the first failed command, because later ones build on it.
    for (const auto& [bed, command] : steps) {
        if (!bed->Exec(command))
            return false;
    }
    return true;
}

// The range is per network namespace, and this one is ours. It names our own group only: in a
// user namespace a group outside its mapping is refused.
bool tst_IcmpEcho::AllowPingSockets()
{
    // With group 1000 the value becomes "1000 1000", a range of one group: a single arg() call
    // fills both places of %1. The command goes as a list so that this value, blank included,
    // stays one argument.
    const QString group = QString::number(::getgid());
    return m_host->Exec({QStringLiteral("sysctl"), QStringLiteral("-qw"),
                         QStringLiteral("net.ipv4.ping_group_range=%1 %1").arg(group)});
}

void tst_IcmpEcho::initTestCase()
{
    // Asked before anything is built and again after Enter(), because the network this process
    // sees changes in between.
    REQUIRE_ISOLATED_NETWORK();
    m_host = std::make_unique<TTestNetns>(QStringLiteral("host"));
    m_router = std::make_unique<TTestNetns>(QStringLiteral("rt1"));
    m_farRouter = std::make_unique<TTestNetns>(QStringLiteral("rt2"));
    for (const TTestNetns* bed : {m_host.get(), m_router.get(), m_farRouter.get()})
        QVERIFY2(bed->Problem().isEmpty(), qPrintable(bed->Problem()));
    // The && keeps the order: the namespace is entered only once it is wired and its ping range
    // set. The failed step may belong to any of the three namespaces, so the message joins their
    // texts.
    QVERIFY2(Build() && AllowPingSockets() && m_host->Enter(),
             qPrintable(m_host->Problem() + m_router->Problem() + m_farRouter->Problem()));
    REQUIRE_ISOLATED_NETWORK();
}

void tst_IcmpEcho::cleanupTestCase()
{
    m_host.reset();
    m_router.reset();
    m_farRouter.reset();
}

void tst_IcmpEcho::eachWay_data()
{
    QTest::addColumn<TEchoWay>("way");
    QTest::addColumn<QString>("address");
    QTest::addColumn<TEchoOutcome>("outcome");
    const struct
    {
        const char* name;
        TEchoWay way;
    } ways[] = {{"ping socket", TEchoWay::PingSocket},
                {"raw socket", TEchoWay::RawSocket},
                {"ping program", TEchoWay::PingProgram}};
    // One expected outcome per target serves all the ways, so they must agree. The last two
    // requests are refused by the host's own routing table, and that counts as Unreachable too,
    // not as Failed.
    const struct
    {
        const char* what;
        const char* address;
        TEchoOutcome outcome;
    } targets[] = {
        {"answers on loopback", "127.0.0.1", TEchoOutcome::Reply},
        {"answers from the next namespace", "10.1.0.2", TEchoOutcome::Reply},
        {"answers from beyond a router", "10.2.0.2", TEchoOutcome::Reply},
        {"nobody owns the address", "10.1.0.77", TEchoOutcome::NoReply},
        {"a router says unreachable", "10.8.0.1", TEchoOutcome::Unreachable},
        {"a routing loop exhausts the TTL", "10.9.0.1", TEchoOutcome::TimeExceeded},
        {"our unreachable route refuses", "10.96.0.1", TEchoOutcome::Unreachable},
        {"our blackhole route refuses", "10.97.0.1", TEchoOutcome::Unreachable},
    };
    // Pairs each way with each target, 3 x 8 = 24 rows, named like "raw socket: nobody owns the
    // address".
    for (const auto& way : ways) {
        for (const auto& target : targets) {
            QTest::addRow("%s: %s", way.name, target.what)
                << way.way << QString::fromLatin1(target.address) << target.outcome;
        }
    }
}

void tst_IcmpEcho::eachWay()
{
    QFETCH(TEchoWay, way);
    QFETCH(QString, address);
    QFETCH(TEchoOutcome, outcome);
    REQUIRE_ISOLATED_NETWORK();

    const TEchoResult result = IcmpEchoBy(way, QHostAddress(address), 400);

    // Silence and refusals are outcomes, not errors, so the text must be empty for these rows. It
    // is compared first so that a failing way shows its reason in the log.
    QCOMPARE(result.Error, QString());
    QCOMPARE(result.Outcome, outcome);
    if (outcome == TEchoOutcome::Reply)
        QVERIFY(result.RoundTripMs >= 0);
}

// A fresh namespace keeps the default range, "1 0", which denies ping sockets to everybody.
void tst_IcmpEcho::pingSocketsDeniedFallsBack()
{
    TTestNetns plain(QStringLiteral("plain"));
    QVERIFY2(plain.Enter(), qPrintable(plain.Problem()));
    REQUIRE_ISOLATED_NETWORK();
    // IcmpEchoBy is tied to one way and must report the refusal, while IcmpEcho picks for itself
    // and must still get the reply.
    const TEchoResult denied = IcmpEchoBy(TEchoWay::PingSocket, QHostAddress::LocalHost, 400);
    const TEchoResult fallback = IcmpEcho(QStringLiteral("127.0.0.1"), 400);
    // Left before the results are judged: a failed QCOMPARE returns from the function at once and
    // would skip this call.
    plain.Leave();

    QCOMPARE(denied.Outcome, TEchoOutcome::Failed);
    QVERIFY2(denied.Error.contains(QLatin1String("not allowed")), qPrintable(denied.Error));
    QCOMPARE(fallback.Outcome, TEchoOutcome::Reply);
}

void tst_IcmpEcho::resolvesNames_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<TEchoOutcome>("outcome");
    QTest::addRow("a name from the hosts file") << "localhost" << TEchoOutcome::Reply;
    QTest::addRow("dotted address with blanks around") << " 10.1.0.2 " << TEchoOutcome::Reply;
    // The .invalid domain is reserved and never resolves.
    QTest::addRow("a name that resolves to nothing")
        << "no-such-device.invalid" << TEchoOutcome::Failed;
    // The ping program would read this text as its count option, so it has to fail like any name
    // that does not resolve.
    QTest::addRow("an option in disguise") << "-c9" << TEchoOutcome::Failed;
    QTest::addRow("empty") << "" << TEchoOutcome::Failed;
}

void tst_IcmpEcho::resolvesNames()
{
    QFETCH(QString, host);
    QFETCH(TEchoOutcome, outcome);
    REQUIRE_ISOLATED_NETWORK();

    const TEchoResult result = IcmpEcho(host, 400);

    QCOMPARE(result.Outcome, outcome);
    // An error text is present exactly when the outcome is Failed.
    QCOMPARE(result.Error.isEmpty(), outcome != TEchoOutcome::Failed);
}

QTEST_GUILESS_MAIN(tst_IcmpEcho)
#include "tst_icmpecho.moc"
