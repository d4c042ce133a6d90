// The targets of a search by address: what the operator may write, what is refused and why, and
// which addresses the requests go to.
#include "device/uSearchTargets.h"
#include "device/uTargetPacing.h"
#include "util/uErrors.h"

#include <QHostAddress>
#include <QTest>

namespace {

// Gives the address as a number in host byte order, the form in which TargetAddresses() returns
// its list. Text that is no IPv4 address would give 0 here, so the rows must hold valid ones.
quint32 Address(const char* text)
{
    return QHostAddress(QString::fromLatin1(text)).toIPv4Address();
}

// Runs the call and hands back the message of an EDovrelError, or an empty string when nothing was
// thrown. That lets one QCOMPARE cover both outcomes: an empty expected error means that the input
// must be accepted. Exceptions of other types pass through and fail the test.
QString ErrorOf(const std::function<void()>& parse)
{
    try {
        parse();
    } catch (const EDovrelError& error) {
        return error.text();
    }
    return QString();
}

} // namespace

class tst_SearchTargets : public QObject
{
    Q_OBJECT

private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void line();
    void file_data();
    void file();
    void addresses_data();
    void addresses();
    void pace_data();
    void pace();
};

void tst_SearchTargets::accepted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<bool>("range");
    QTest::addRow("single address") << "10.2.0.20"
                                    << "10.2.0.20"
                                    << "10.2.0.20" << false;
    QTest::addRow("a /24 leaves out its network and broadcast addresses") << "10.2.0.0/24"
                                                                          << "10.2.0.1"
                                                                          << "10.2.0.254" << true;
    QTest::addRow("host bits in a network are the network's") << "10.2.0.77/24"
                                                              << "10.2.0.1"
                                                              << "10.2.0.254" << true;
    QTest::addRow("a /30 is the longest prefix with both ends left out") << "10.2.0.4/30"
                                                                         << "10.2.0.5"
                                                                         << "10.2.0.6" << true;
    QTest::addRow("a /31 has no network or broadcast address") << "10.2.0.6/31"
                                                               << "10.2.0.6"
                                                               << "10.2.0.7" << true;
    QTest::addRow("a /32 is one address") << "10.2.0.6/32"
                                          << "10.2.0.6"
                                          << "10.2.0.6" << false;
    QTest::addRow("the largest network: 4094 addresses") << "10.2.0.0/20"
                                                         << "10.2.0.1"
                                                         << "10.2.15.254" << true;
    QTest::addRow("dash range across a third part") << "10.2.0.250-10.2.1.3"
                                                    << "10.2.0.250"
                                                    << "10.2.1.3" << true;
    QTest::addRow("dash range of one address") << "10.2.0.9-10.2.0.9"
                                               << "10.2.0.9"
                                               << "10.2.0.9" << true;
    QTest::addRow("leading zeros are decimal") << "010.002.000.020"
                                               << "10.2.0.20"
                                               << "10.2.0.20" << false;
}

void tst_SearchTargets::accepted()
{
    QFETCH(QString, text);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(bool, range);
    const TSearchTarget target = ParseSearchTarget(text);
    QCOMPARE(QHostAddress(target.First).toString(), first);
    QCOMPARE(QHostAddress(target.Last).toString(), last);
    QCOMPARE(target.Range, range);
    QCOMPARE(target.Text, text);
}

void tst_SearchTargets::refused_data()
{
    // Shared by each row whose text cannot be read at all. The rows further down can be read but
    // break a rule, and each names that rule instead.
    const QString forms = QStringLiteral("is not an address, a network such as 10.2.0.0/24 or a "
                                         "range such as 10.2.0.10-10.2.0.60");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::addRow("a name") << "plant-router"
                            << "\"plant-router\" " + forms;
    QTest::addRow("three parts") << "10.2.0"
                                 << "\"10.2.0\" " + forms;
    QTest::addRow("a part above 255") << "10.2.0.256"
                                      << "\"10.2.0.256\" " + forms;
    QTest::addRow("hexadecimal part") << "10.2.0.0x14"
                                      << "\"10.2.0.0x14\" " + forms;
    QTest::addRow("prefix above 32") << "10.2.0.0/33"
                                     << "\"10.2.0.0/33\" " + forms;
    QTest::addRow("empty prefix") << "10.2.0.0/"
                                  << "\"10.2.0.0/\" " + forms;
    QTest::addRow("short end of a dash range") << "10.2.0.10-60"
                                               << "\"10.2.0.10-60\" " + forms;
    QTest::addRow("blank inside") << "10.2.0. 1"
                                  << "\"10.2.0. 1\" " + forms;
    // Told apart from a malformed text: both ends are good addresses, only their order is wrong.
    QTest::addRow("range ending before its start")
        << "10.2.0.60-10.2.0.10"
        << "\"10.2.0.60-10.2.0.10\" ends before it starts";
    // 2^13 = 8192 addresses less the network and broadcast ones. The message names the count that
    // would be searched, not the size of the block.
    QTest::addRow("a /19 is too large, named with its size")
        << "10.2.0.0/19"
        << "\"10.2.0.0/19\" holds 8190 addresses: a search covers at most 4096";
    // 16 blocks of 256 are 4096, and the end address itself makes one more. This is the smallest
    // dash range over the limit.
    QTest::addRow("a dash range of 4097")
        << "10.2.0.0-10.2.16.0"
        << "\"10.2.0.0-10.2.16.0\" holds 4097 addresses: a search covers at most 4096";
    QTest::addRow("the whole address space")
        << "0.0.0.0/0"
        << "\"0.0.0.0/0\" holds 4294967294 addresses: a search covers at most 4096";
    QTest::addRow("multicast")
        << "224.0.0.1"
        << "\"224.0.0.1\" reaches into 224.0.0.0/4 (multicast), where no device "
           "has its address";
    QTest::addRow("a range into multicast")
        << "223.255.255.250-224.0.0.3"
        << "\"223.255.255.250-224.0.0.3\" reaches into 224.0.0.0/4 (multicast), where no device "
           "has its address";
    QTest::addRow("the limited broadcast")
        << "255.255.255.255"
        << "\"255.255.255.255\" reaches into 240.0.0.0/4 (reserved), where no device has its "
           "address";
    QTest::addRow("this network") << "0.0.0.5"
                                  << "\"0.0.0.5\" reaches into 0.0.0.0/8 (\"this network\"), where "
                                     "no device has its address";
}

void tst_SearchTargets::refused()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    // The parsed target is thrown away. If the text were accepted, ErrorOf() would return an empty
    // string and the comparison would fail.
    QCOMPARE(ErrorOf([&] { ParseSearchTarget(text); }), error);
}

void tst_SearchTargets::line()
{
    // Blanks, commas, semicolons and tabs all separate targets. A comma followed by a blank makes
    // one gap, not an empty target between them, and blanks at both ends are ignored.
    const QList<TSearchTarget> targets =
        ParseTargetLine(QStringLiteral("  10.2.0.20, 10.2.0.0/30;10.3.0.1-10.3.0.2\t10.4.0.1 "));
    QStringList texts;
    for (const TSearchTarget& target : targets)
        texts.append(target.Text);
    QCOMPARE(texts, QStringList({"10.2.0.20", "10.2.0.0/30", "10.3.0.1-10.3.0.2", "10.4.0.1"}));
    // Separators alone give an empty list, not an error.
    QVERIFY(ParseTargetLine(QStringLiteral(" , ")).isEmpty());
    // One bad target refuses the whole line even though the first is good, and the message quotes
    // the bad piece only.
    QCOMPARE(ErrorOf([] { ParseTargetLine(QStringLiteral("10.2.0.20 10.2.0.x")); }),
             QStringLiteral("\"10.2.0.x\" is not an address, a network such as 10.2.0.0/24 or a "
                            "range such as 10.2.0.10-10.2.0.60"));
}

void tst_SearchTargets::file_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("error");
    QTest::addRow("comments, blank lines, trailing comments and CR LF")
        << "# plant network\r\n\r\n10.2.0.0/24\r\n  10.3.0.7   # the gateway's logger\r\n"
        << QStringList{"10.2.0.0/24", "10.3.0.7"} << QString();
    QTest::addRow("a bad line is named with its number")
        << "# sites\n10.2.0.0/24\n\n10.2.0.0/16\n"
        << QStringList()
        << "sites.txt line 4: \"10.2.0.0/16\" holds 65534 addresses: a search covers at most "
           "4096";
    // A file holds one target a line, so a blank does not separate targets here as it does in
    // ParseTargetLine(). The whole line is quoted as one bad text.
    QTest::addRow("two targets on one line are one bad target")
        << "10.2.0.1 10.2.0.2\n"
        << QStringList()
        << "sites.txt line 1: \"10.2.0.1 10.2.0.2\" is not an address, a network such as "
           "10.2.0.0/24 or a range such as 10.2.0.10-10.2.0.60";
    QTest::addRow("only comments") << "# none yet\n" << QStringList() << QString();
}

void tst_SearchTargets::file()
{
    QFETCH(QString, content);
    QFETCH(QStringList, texts);
    QFETCH(QString, error);
    QList<TSearchTarget> targets;
    // When the parser throws, the assignment never happens and targets stays empty, which is why
    // the rows with an error expect an empty list.
    QCOMPARE(ErrorOf([&] { targets = ParseTargetsFile(content, QStringLiteral("sites.txt")); }),
             error);
    QStringList parsed;
    for (const TSearchTarget& target : targets)
        parsed.append(target.Text);
    QCOMPARE(parsed, texts);
}

void tst_SearchTargets::addresses_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("error");
    QTest::addRow("overlapping targets send once to each address")
        << "10.2.0.0/24 10.2.0.20 10.2.0.250-10.2.1.1" << 257 << "10.2.0.1"
        << "10.2.1.1" << QString();
    // Each range is 8 blocks of 256, or 2048 addresses. Together they reach the limit exactly, and
    // that is still allowed.
    QTest::addRow("4096 addresses in two targets")
        << "10.2.0.0-10.2.7.255 10.3.0.0-10.3.7.255" << 4096 << "10.2.0.0"
        << "10.3.7.255" << QString();
    // 2048 + 2049 addresses. Each target passes on its own, so only the check over the whole list
    // can refuse them.
    QTest::addRow("4097 together are refused")
        << "10.2.0.0-10.2.7.255 10.3.0.0-10.3.8.0" << 0 << QString() << QString()
        << "the targets hold more than 4096 addresses together, the most that one search covers";
}

void tst_SearchTargets::addresses()
{
    QFETCH(QString, line);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, error);
    QList<quint32> addresses;
    QCOMPARE(ErrorOf([&] { addresses = TargetAddresses(ParseTargetLine(line)); }), error);
    QCOMPARE(addresses.size(), count);
    // first() and last() must not be called on an empty list, which is what a refused line leaves
    // behind.
    if (count > 0) {
        QCOMPARE(addresses.first(), Address(first.toLatin1()));
        QCOMPARE(addresses.last(), Address(last.toLatin1()));
    }
}

// The rows fit 2 x elapsed milliseconds + 1, capped at the number of addresses: 0 ms gives 1, 10
// ms gives 21 and 999 ms gives 1999. The result is the total due since the start, not the number
// to add since the last call.
void tst_SearchTargets::pace_data()
{
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("due");
    QTest::addRow("the first goes at once") << qint64(0) << 254 << 1;
    QTest::addRow("two a millisecond") << qint64(10) << 254 << 21;
    QTest::addRow("2000 in the first second") << qint64(999) << 4096 << 1999;
    // The rate alone would give 10001 after five seconds, so the cap at 254 decides.
    QTest::addRow("never more than there are") << qint64(5000) << 254 << 254;
}

void tst_SearchTargets::pace()
{
    QFETCH(qint64, elapsed);
    QFETCH(int, count);
    QFETCH(int, due);
    QCOMPARE(TargetRequestsDue(elapsed, count), due);
}

QTEST_APPLESS_MAIN(tst_SearchTargets)
#include "tst_searchtargets.moc"
