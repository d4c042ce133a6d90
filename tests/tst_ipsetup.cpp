/*
 * Tests the functions that build the commands for giving a device its IP address, parse what they
 * need, ping an address and run external programs. The text cases compare results with literal
 * tables and send nothing. pingCodes sends real requests, so on Linux initTestCase first builds a
 * namespace with a link of its own and enters it. The process cases start a helper program whose
 * arguments script what it prints, how long it lives and how it exits, then check the reported
 * output, exit code or exception.
 */
#include "ipassign/uIPSetup.h"
#include "util/uErrors.h"
#include "util/uMiscUtils.h"

#include "support/NetIsolation.h"
#include "support/ProcessAlive.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_LINUX
#include "support/TestNetns.h"
#endif

// On Linux PingIP runs in a namespace of its own: 10.55.0.1/24 on one end of a veth pair whose
// other end has no address, so 10.55.0.9 is on the link and owned by nobody; 10.96.0.0/24 is
// refused. Under Wine the namespace of tests/windows/wine-session.sh has the same link.
class tst_IPSetup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void ipSetupCommand_data();
    void ipSetupCommand();
    void rejectedMAC_data();
    void rejectedMAC();
    void dottedDecimal_data();
    void dottedDecimal();
    void arpCommands_data();
    void arpCommands();
    void routeLink_data();
    void routeLink();
    void pingCodes_data();
    void pingCodes();
    void runAndWaitReports();
    void runAndWaitPassesArgumentsUnchanged();
    void runAndWaitStartFailure();
    void runAndWaitEndsOverlongProgram();
    void runCheckedJudgesExit_data();
    void runCheckedJudgesExit();

#ifdef Q_OS_LINUX
private:
    std::unique_ptr<TTestNetns> m_netns;
#endif
};

namespace {

const QByteArray ExampleMAC = QByteArray::fromHex("001122334455");

// Each action is one argument to the helper, such as "exit:3". The doubled backslash in
// "out:fine\\n" passes a backslash and an n, which the helper itself turns into a line end.
TCommandLine Helper(const QStringList& actions)
{
    return {QStringLiteral(TEST_PROCESS_OUTPUT), actions};
}

#ifdef Q_OS_LINUX
// Splits at every single blank and knows no quotes, so it suits only commands whose arguments
// contain no blanks; two blanks in a row would yield an empty argument.
QStringList Words(const QString& command)
{
    return command.split(QLatin1Char(' '));
}
#endif

} // namespace

void tst_IPSetup::initTestCase()
{
    REQUIRE_ISOLATED_NETWORK();
#ifdef Q_OS_LINUX
    m_netns = std::make_unique<TTestNetns>(QStringLiteral("ips"));
    QVERIFY2(m_netns->Problem().isEmpty(), qPrintable(m_netns->Problem()));
    // The link is made first because the later commands name its ends. Both ends are set up, since
    // a veth end has a carrier only while its peer is up as well.
    for (const char* command : {"ip link add dvlips0 type veth peer name dvlips1",
                                "ip addr add 10.55.0.1/24 dev dvlips0", "ip link set dvlips0 up",
                                "ip link set dvlips1 up", "ip route add unreachable 10.96.0.0/24"})
        QVERIFY2(m_netns->Exec(Words(QString::fromLatin1(command))),
                 qPrintable(m_netns->Problem()));
    QVERIFY2(m_netns->Enter(), qPrintable(m_netns->Problem()));
    // Asked again because Enter() has changed the network this process sees.
    REQUIRE_ISOLATED_NETWORK();
#endif
}

void tst_IPSetup::cleanupTestCase()
{
#ifdef Q_OS_LINUX
    m_netns.reset();
#endif
}

void tst_IPSetup::ipSetupCommand_data()
{
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("command");
    // The tail comes from the two inputs: 4455 is the last two bytes of the MAC and C0A8010A is
    // 192.168.1.10. The first four MAC bytes do not appear in the command.
    const QString example = QStringLiteral("000000FC49502D534554555000004455C0A8010A");
    QTest::addRow("the worked example") << "00-11-22-33-44-55"
                                        << "192.168.1.10" << example;
    QTest::addRow("twelve digits") << "001122334455"
                                   << "192.168.1.10" << example;
    QTest::addRow("colons") << "00:11:22:33:44:55"
                            << "192.168.1.10" << example;
    // The part 010 is ten, giving 0A, and not octal eight.
    QTest::addRow("leading zeros are decimal") << "00-11-22-33-44-55"
                                               << "192.168.001.010" << example;
    // Both $ and 0x mark a hexadecimal part, so the address bytes are FF, 10, 00 and FF; here the
    // MAC contributes EEFF.
    QTest::addRow("hexadecimal parts") << "0a:0b:0c:0d:ee:ff"
                                       << "$FF.0x10.0.255"
                                       << "000000FC49502D53455455500000EEFFFF1000FF";
}

void tst_IPSetup::ipSetupCommand()
{
    QFETCH(QString, mac);
    QFETCH(QString, ip);
    QFETCH(QString, command);
    const std::optional<QByteArray> bytes = ParseMAC(mac);
    // Checked before the optional is dereferenced below.
    QVERIFY(bytes);
    QCOMPARE(BytesToHex(IPSetupCommand(*bytes, ip)), command);
    QCOMPARE(ParseMAC(mac.toLower()), bytes);
}

void tst_IPSetup::rejectedMAC_data()
{
    QTest::addColumn<QString>("mac");
    // Accepted forms, as the rows of ipSetupCommand show, are twelve bare digits or six pairs
    // joined throughout by dashes or by colons. These rows each break one of those rules.
    QTest::addRow("empty") << "";
    QTest::addRow("not learnt") << "N/A";
    QTest::addRow("a bad digit") << "00-11-22-33-44-5G";
    QTest::addRow("five groups") << "00-11-22-33-44";
    QTest::addRow("seven groups") << "00-11-22-33-44-55-66";
    QTest::addRow("eleven digits") << "00112233445";
    QTest::addRow("thirteen digits") << "0011223344556";
    QTest::addRow("mixed separators") << "00-11:22-33-44-55";
    QTest::addRow("dots") << "00.11.22.33.44.55";
    // It has twelve digits, five dashes and the right length of 17, so only the positions of the
    // dashes give it away.
    QTest::addRow("groups out of step") << "001-12-23-34-45-5";
    QTest::addRow("a blank around") << " 00-11-22-33-44-55";
    // Twelve characters long, so a length check alone would let it through, and a general number
    // conversion would accept the sign.
    QTest::addRow("sign in twelve digits") << "+01122334455";
    // U+0661 is a digit to Unicode, and QChar::isDigit() says so, but only ASCII digits count in a
    // MAC.
    QTest::addRow("digits of another script") << QString(12, QChar(0x0661));
}

void tst_IPSetup::rejectedMAC()
{
    QFETCH(QString, mac);
    QCOMPARE(ParseMAC(mac), std::nullopt);
}

void tst_IPSetup::dottedDecimal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("dotted");
    // Many address readers take a leading zero as octal and would make 010 into 8. The rewritten
    // text has one meaning for whichever program receives it.
    QTest::addRow("leading zeros are not octal") << "192.168.001.010"
                                                 << "192.168.1.10";
    // Three spellings of the hexadecimal prefix: $FF is 255, x1 is 1 and 0X0a is 10.
    QTest::addRow("hexadecimal parts") << "$FF.x1.0X0a.0"
                                       << "255.1.10.0";
    // A sign is accepted and dropped, so -0 becomes 0 and +1 becomes 1.
    QTest::addRow("signs") << "-0.+1.2.3"
                           << "0.1.2.3";
    QTest::addRow("plain") << "10.77.0.2"
                           << "10.77.0.2";
}

void tst_IPSetup::dottedDecimal()
{
    QFETCH(QString, text);
    QFETCH(QString, dotted);
    QCOMPARE(DottedDecimalIP(text), dotted);
}

void tst_IPSetup::arpCommands_data()
{
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("arp");
    QTest::addColumn<QString>("neighbour");
    // The same text for both rows: ip neigh gets colons and capitals however the MAC was typed,
    // and the separator column concerns arp alone.
    const QString neighbour = QStringLiteral(
        "ip neigh replace 192.168.1.10 lladdr 0A:0B:0C:0D:0E:FF dev eth0 nud permanent");
    QTest::addRow("dashes for Windows") << "0a-0b-0c-0d-0e-ff" << QChar('-')
                                        << "arp -s 192.168.1.10 0A-0B-0C-0D-0E-FF" << neighbour;
    QTest::addRow("colons elsewhere")
        << "0A0B0C0D0EFF" << QChar(':') << "arp -s 192.168.1.10 0A:0B:0C:0D:0E:FF" << neighbour;
}

void tst_IPSetup::arpCommands()
{
    QFETCH(QString, mac);
    QFETCH(QChar, separator);
    QFETCH(QString, arp);
    QFETCH(QString, neighbour);
    const QByteArray bytes = ParseMAC(mac).value();
    const QString ip = QStringLiteral("192.168.1.10");
    QCOMPARE(ArpCommand(ip, bytes, separator).Text(), arp);
    QCOMPARE(NeighbourCommand(ip, bytes, QStringLiteral("eth0")).Text(), neighbour);
    QCOMPARE(RouteQueryCommand(ip).Text(), QStringLiteral("ip route get 192.168.1.10"));
}

// The link is the word that follows "dev", wherever it stands in the line; the other words differ
// from route to route.
void tst_IPSetup::routeLink_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("link");
    QTest::addRow("on the link") << "10.77.0.9 dev dvl12c src 10.77.0.1 uid 0 \n    cache "
                                 << "dvl12c";
    QTest::addRow("through a gateway")
        << "192.168.7.1 via 10.0.0.1 dev enp3s0 src 10.0.0.5 uid 1000 \n    cache "
        << "enp3s0";
    QTest::addRow("own address") << "local 127.0.0.1 dev lo table local src 127.0.0.1"
                                 << "lo";
    QTest::addRow("no route") << "RTNETLINK answers: Network is unreachable"
                              << "";
    // With no word after "dev" the result is empty, as it is for an error text, rather than a read
    // past the last word.
    QTest::addRow("dev at the end") << "10.0.0.1 dev"
                                    << "";
}

void tst_IPSetup::routeLink()
{
    QFETCH(QString, output);
    QFETCH(QString, link);
    QCOMPARE(RouteLink(output), link);
}

// A result of 0 or more means an answer; the negative codes tell silence (-1), text that is no
// address (-2) and a refused route (-3) apart. Loopback gets a range because its time varies.
void tst_IPSetup::pingCodes_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("lowest");
    QTest::addColumn<int>("highest");
    QTest::addRow("loopback answers") << "127.0.0.1" << 0 << 2000;
    QTest::addRow("nobody owns the address") << "10.55.0.9" << -1 << -1;
#ifdef Q_OS_LINUX
    // Only the Linux setup above adds this unreachable route.
    QTest::addRow("a route refuses") << "10.96.0.1" << -3 << -3;
#endif
    // Some address readers accept three parts as a shorthand for four; here all four are required.
    QTest::addRow("not an address") << "10.55.0" << -2 << -2;
    QTest::addRow("a name is no address") << "localhost" << -2 << -2;
}

void tst_IPSetup::pingCodes()
{
    QFETCH(QString, address);
    QFETCH(int, lowest);
    QFETCH(int, highest);
    REQUIRE_ISOLATED_NETWORK();
    const qint32 code = PingIP(address, 300, 1);
    QVERIFY2(code >= lowest && code <= highest, qPrintable(QString::number(code)));
}

void tst_IPSetup::runAndWaitReports()
{
    // An exit code other than 0 is returned, not thrown. Standard output and standard error arrive
    // in one text, without the final line end.
    const TRunOutput run = RunAndWait(Helper({"out:to out\\n", "err:to err\\n", "exit:3"}), true);
    QCOMPARE(run.Crashed, false);
    QCOMPARE(run.ExitCode, 3);
    QCOMPARE(run.Output, QStringLiteral("to out\nto err"));
}

void tst_IPSetup::runAndWaitPassesArgumentsUnchanged()
{
    // A blank, an empty argument, shell syntax and quotes must each arrive as typed, which shows
    // that no shell or joined command line alters them. The helper prints its arguments one per
    // line, the word "args" included.
    const QStringList arguments{"args", "a b", "", "$(touch x); rm -rf /", "\"quoted\""};
    const TRunOutput run = RunAndWait(Helper(arguments), false);
    QCOMPARE(run.Output, arguments.join(QLatin1Char('\n')));
}

void tst_IPSetup::runAndWaitStartFailure()
{
    const TCommandLine missing{QStringLiteral("dvl-no-such-program"), {"-s", "10.0.0.1"}};
    try {
        RunAndWait(missing, true);
        // Reached only if RunAndWait returned without throwing.
        QFAIL("a missing program was reported as started");
    } catch (const EDovrelError& error) {
        QCOMPARE(error.text(),
                 QStringLiteral("Unable to Create Process \"dvl-no-such-program -s 10.0.0.1\""));
    }
}

void tst_IPSetup::runAndWaitEndsOverlongProgram()
{
    QTemporaryDir folder;
    const QString childPid = folder.filePath(QStringLiteral("child.pid"));
    // The helper would sleep ten times longer than the limit of 2000 ms given below. It first
    // starts a child and leaves the child's pid in a file, so the test can find that process
    // later.
    const TCommandLine command = Helper({"child:" + childPid, "out:started\\n", "sleep:20000"});
    try {
        RunAndWait(command, true, 2000);
        QFAIL("a program beyond the limit was waited for");
    } catch (const EDovrelError& error) {
        // What the program had printed before it was ended is kept as the last line of the
        // message.
        QCOMPARE(error.text(), QStringLiteral("Process \"%1\" did not end within 2 s and was "
                                              "ended.\nstarted")
                                   .arg(command.Text()));
    }
    // What the program started ends with it.
    const qint64 child = PidFromFile(childPid);
    // Without a pid the next check would have no process to look for.
    QVERIFY(child > 0);
    // A process does not vanish at the moment it is killed, so the check is repeated for a while.
    QTRY_VERIFY(!ProcessRunning(child));
}

void tst_IPSetup::runCheckedJudgesExit_data()
{
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("error");
    QTest::addRow("exit code 0 passes") << QStringList{"out:fine\\n"} << QString();
    // The %1 is filled in by the test, because the command's text contains the helper's path,
    // known only to the build.
    QTest::addRow("exit code 1 fails with the output")
        << QStringList{"err:RTNETLINK answers: Operation not permitted\\n", "exit:1"}
        << "Process \"%1\" ended with exit code 1.\nRTNETLINK answers: Operation not permitted";
    QTest::addRow("silent failure")
        << QStringList{"exit:2"} << "Process \"%1\" ended with exit code 2.";
}

void tst_IPSetup::runCheckedJudgesExit()
{
    QFETCH(QStringList, actions);
    QFETCH(QString, error);
    const TCommandLine command = Helper(actions);
    QString thrown;
    try {
        // Only the row with exit code 0 gets as far as the comparison; the others throw from
        // RunChecked first.
        QCOMPARE(RunChecked(command), QStringLiteral("fine"));
    } catch (const EDovrelError& e) {
        thrown = e.text();
    }
    // The passing row has no %1, and arg() would print a warning about that, so it is compared
    // with an empty string directly.
    QCOMPARE(thrown, error.isEmpty() ? QString() : error.arg(command.Text()));
}

QTEST_GUILESS_MAIN(tst_IPSetup)
#include "tst_ipsetup.moc"
