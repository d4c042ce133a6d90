// Devices behind a router, found by their addresses, and devices that share one address, through
// dovrel-cli in the namespace bed.
#include "support/CliRun.h"
#include "support/NetIsolation.h"
#include "support/RandomBytes.h"
#include "support/TBedTftpServers.h"
#include "support/TDeviceBed.h"
#include "support/TestNetns.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

TSimDevice Device(const QString& ip, int type, int major, int minor, int build,
                  const QByteArray& description)
{
    TSimDevice device = ::Device(type, major, minor, build, 0, description);
    device.ip = ip;
    return device;
}

// The devices of the routed bed: one beside the client, three behind the router (newer and older
// firmware of both kinds of description), and a host behind it that answers ICMP echo only.
enum TRoutedDevice
{
    // The values are positions in the device list of StartRoutedBed and in the list of expected
    // rows in find(), so all three must keep the same order.
    Near,
    North,
    South,
    Old,
    EchoOnly
};

const QString Nobody = QStringLiteral("10.2.0.31");
// What sending gives to 10.3.0.0/24, which the client's routing table marks unreachable.
const QString NoRouteError = QStringLiteral("Socket Error # 113: No route to host");

// One device as find --json shows it: "ip mac firmware type description found_by adapter
// in_adapter_subnet shared_address".
QString Shown(const QJsonObject& object)
{
    // JSON has null where the list shows "N/A".
    const auto text = [&object](const char* name) {
        // A key that is absent is undefined and not null, so it gives an empty text instead of
        // "N/A" and the comparison fails.
        const QJsonValue value = object.value(QLatin1String(name));
        return value.isNull() ? QStringLiteral("N/A") : value.toString();
    };
    return QStringList{text("ip"),
                       text("mac"),
                       text("firmware"),
                       text("type"),
                       text("description"),
                       object["found_by"].toString(),
                       object["adapter"].toString(),
                       object["in_adapter_subnet"].toBool() ? "in" : "outside",
                       object["shared_address"].toBool() ? "shared" : "own"}
        .join(' ');
}

// Keeps the order in which the program printed the devices. Output that is no JSON array gives an
// empty list without an error, so callers compare the contents or the size.
QStringList ShownDevices(const TRun& run)
{
    QStringList shown;
    for (const QJsonValue& value : QJsonDocument::fromJson(run.Out.join('\n').toUtf8()).array())
        shown.append(Shown(value.toObject()));
    return shown;
}

} // namespace

class tst_Routed : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void find_data();
    void find();
    void unansweredTargets_data();
    void unansweredTargets();
    void setIPBehindRouterRefused_data();
    void setIPBehindRouterRefused();
    void uploadToRoutedDevice();
    void sharedAddress();

private:
    bool StartRoutedBed();
    TRun Run(const QStringList& arguments) const;
    // The device as find --json shows it when found by broadcast or by address.
    QString Expected(int index, const QString& firmware, const QString& type,
                     const QString& description, const QString& foundBy) const;

    // Holds the copy of the program that the tests run, and the file to upload.
    QTemporaryDir m_program;
    std::unique_ptr<TDeviceBed> m_bed;
    // Declared after the bed it works on, so it is also destroyed before it, as in cleanup().
    std::unique_ptr<TBedTftpServers> m_servers;
};

void tst_Routed::initTestCase()
{
    QVERIFY(m_program.isValid());
    QVERIFY(QFile::copy(QStringLiteral(DOVREL_CLI), m_program.filePath("dovrel-cli")));
}

// Runs after each test and each data row, also a failed one, so the next starts without a bed. The
// servers go first because they were started on the bed; reset does nothing on an empty pointer.
void tst_Routed::cleanup()
{
    m_servers.reset();
    m_bed.reset();
}

// Builds a fresh bed for one test. False means that a step failed, and m_bed is then not fit for
// use; restart is not tried when start fails.
bool tst_Routed::StartRoutedBed()
{
    m_bed = std::make_unique<TDeviceBed>();
    m_bed->addRouter();
    const QList<TSimDevice> devices{
        Device(QString(), 1, 4, 5, 3, "near"),
        BehindRouter(Device(QString(), 1, 4, 5, 3, "north"), "10.2.0.20"),
        BehindRouter(Device(QString(), 4, 4, 2, 0, "south"), "10.2.0.21"),
        BehindRouter(Device(QString(), 1, 4, 4, 12, "old"), "10.2.0.22"),
        BehindRouter(Device(QString(), 1, 4, 5, 0, "quiet"), "10.2.0.30")};
    // The last one's namespace answers ICMP echo, but no device plays there.
    return m_bed->start(devices) && m_bed->restart({Near, North, South, Old});
}

// Leaves the exit code and the error output to the caller, since some tests expect a refusal.
TRun tst_Routed::Run(const QStringList& arguments) const
{
    return RunProgram(m_program.filePath("dovrel-cli"), arguments);
}

// Needs a started bed, because the addresses, MACs and adapter name come from it. The fields must
// stand in the same order as in Shown.
QString tst_Routed::Expected(int index, const QString& firmware, const QString& type,
                             const QString& description, const QString& foundBy) const
{
    const TSimDevice& device = m_bed->device(index);
    // Segment 0 is the client's own network. The adapter is the same for routed devices too,
    // because it is the client's adapter that heard them.
    const bool inSubnet = device.segment == 0;
    return QStringList{device.ip,
                       device.mac,
                       firmware,
                       type,
                       description,
                       foundBy,
                       m_bed->adapterName(0),
                       inSubnet ? "in" : "outside",
                       "own"}
        .join(' ');
}

void tst_Routed::find_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QList<int>>("devices");
    QTest::addColumn<QString>("foundBy");
    QTest::addRow("the broadcast passes no router") << QStringList{} << QList<int>{Near} << "";
    QTest::addRow("the routed network by its address")
        << QStringList{"--target", RoutedNetwork} << QList<int>{Near, North, South, Old} << "";
    QTest::addRow("the routed network alone")
        << QStringList{"--target", RoutedNetwork, "--no-broadcast"} << QList<int>{North, South, Old}
        << "";
    QTest::addRow("a range and a single address, without the broadcast")
        << QStringList{"--target", "10.2.0.21-10.2.0.22", "--target", "10.2.0.20", "--no-broadcast"}
        << QList<int>{North, South, Old} << "";
    QTest::addRow("a device heard both ways is one row, as the broadcast found it")
        << QStringList{"--target", "10.77.0.0/24"} << QList<int>{Near} << "";
    QTest::addRow("beside the client, by its address only")
        << QStringList{"--target", "10.77.0.2", "--no-broadcast"} << QList<int>{Near} << "address";
}

void tst_Routed::find()
{
    QFETCH(QStringList, arguments);
    QFETCH(QList<int>, devices);
    QFETCH(QString, foundBy);
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartRoutedBed());
    // Sorting fixes the order of the rows, which otherwise could not be compared as a list.
    const TRun run = Run(QStringList{"find", "--json", "--sort", "ip"} + arguments);
    COMPARE_EXIT_CODE(run, 0);
    QVERIFY2(run.Err.isEmpty(), qPrintable(run.Err.join('\n')));
    const QString type4 = QStringLiteral("Kv110");
    // Firmware is shown as type, major, minor and a build of two digits: type 1 with 4, 5 and 3
    // becomes 1-4-5.03, and build 12 in the last row stays .12.
    const QStringList all{
        Expected(Near, "1-4-5.03", "Kv100", "near", foundBy.isEmpty() ? "broadcast" : foundBy),
        Expected(North, "1-4-5.03", "Kv100", "north", "address"),
        Expected(South, "4-4-2.00", "N/A", "south", "address"),
        Expected(Old, "1-4-4.12", "Kv100", "old", "address")};
    // Filled in the order of the sorted output, not of the enum, so Near comes last although its
    // index is 0.
    QStringList expected;
    // Sorted by address: 10.2.0.x before 10.77.0.2.
    for (int index : {North, South, Old, Near}) {
        if (devices.contains(index))
            expected.append(all.at(index));
    }
    QCOMPARE(ShownDevices(run), expected);
}

void tst_Routed::unansweredTargets_data()
{
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<QStringList>("errors");
    const QString echoOnly = QStringLiteral("10.2.0.30");
    // Ranges are not tried one address at a time: most of their addresses hold nothing.
    QTest::addRow("single addresses that did not answer, ranges not")
        << QString("--no-broadcast --target %1 --target %2 --target 10.2.0.40-10.2.0.41")
               .arg(echoOnly, Nobody)
               .split(' ')
        << QStringList{echoOnly + " answers ICMP echo but not the device port (UDP 30718): a "
                                  "computer there, or a firewall that stops the request or the "
                                  "reply.",
                       "Nothing answered at " + Nobody + ", not even ICMP echo.",
                       "No device answered at " + echoOnly + ", " + Nobody +
                           ", 10.2.0.40-10.2.0.41. Devices answer to UDP port 30718 of this "
                           "computer, so a firewall must let those replies in."};
    // The client's own address is not asked, and not taken for a silent host.
    QTest::addRow("this computer's own address, named as such")
        << QString("--no-broadcast --target 10.77.0.1 --target %1").arg(Nobody).split(' ')
        << QStringList{"10.77.0.1 is an address of this computer, not of a device: it was not "
                       "asked.",
                       "Nothing answered at " + Nobody + ", not even ICMP echo.",
                       "No device answered at " + Nobody +
                           ". Devices answer to UDP port 30718 of this computer, so a firewall "
                           "must let those replies in."};
    QTest::addRow("targets that could not be sent to, with how many of their addresses")
        << QString("--target 10.2.0.20 --target 10.3.0.0/30 --target 10.3.0.9").split(' ')
        << QStringList{"Could not send to 10.3.0.0/30 (2 of its addresses): " + NoRouteError,
                       "Could not send to 10.3.0.9: " + NoRouteError};
}

void tst_Routed::unansweredTargets()
{
    QFETCH(QStringList, targets);
    QFETCH(QStringList, errors);
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartRoutedBed());
    QCOMPARE(m_bed->device(EchoOnly).ip, QStringLiteral("10.2.0.30"));
    QCOMPARE(QProcess::execute("ip", {"route", "add", "unreachable", "10.3.0.0/24"}), 0);
    const TRun run = Run(QStringList{"find"} + targets);
    COMPARE_EXIT_CODE(run, 0);
    QCOMPARE(run.Err, errors);
}

void tst_Routed::setIPBehindRouterRefused_data()
{
    // Written out because the rows are made before any bed exists; the test compares it with the
    // real device before it runs the command.
    const QString mac = QStringLiteral("02-00-00-00-00-03"); // North's
    const QString broadcast =
        "10.2.0.20 lies behind the router " + RouterAddress +
        ": the IP-SETUP command is a broadcast, which no router passes on. Change the address "
        "from a computer on the device's own network.";
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    // The new address lies behind the router as well, but the expected message names the old one,
    // where the device is now.
    const QStringList byBroadcast{"set-ip",    "--mac", mac,        "--ip",
                                  "10.2.0.60", "--old", "10.2.0.20"};
    QTest::addRow("asked") << byBroadcast << broadcast;
    QTest::addRow("with --yes") << byBroadcast + QStringList{"--yes"} << broadcast;
    QTest::addRow("without the wait")
        << byBroadcast + QStringList{"--no-verify", "--yes"} << broadcast;
    // No old address is given here, so the new one alone shows that the device is out of reach.
    // The message differs because this way rests on the ARP table instead of a broadcast.
    QTest::addRow("the ARP way to a new address behind the router, with --yes")
        << QStringList{"set-ip", "--arp", "--yes", "--mac", mac, "--ip", "10.2.0.60"}
        << "10.2.0.60 lies behind the router " + RouterAddress +
               ": the ARP table of this computer holds addresses of its own networks only, and no "
               "router passes on the connection attempt's frame. Change the address from a "
               "computer on the device's own network.";
}

void tst_Routed::setIPBehindRouterRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartRoutedBed());
    // If the bed numbered its devices differently, the command would name another device's MAC and
    // the refusal would prove nothing about North.
    QCOMPARE(m_bed->device(North).mac, QStringLiteral("02-00-00-00-00-03"));
    const TRun run = Run(arguments);
    COMPARE_EXIT_CODE(run, 1);
    QCOMPARE(run.Err, QStringList{error});
    QVERIFY(run.Out.isEmpty());
    // An error message alone would not show that nothing was sent: the bed must have logged no
    // IP-SETUP command, and the device must still have just its old address.
    QVERIFY(m_bed->ipSetupLog().isEmpty());
    QCOMPARE(m_bed->addressesOf(North), QStringList{m_bed->device(North).ip});
}

void tst_Routed::uploadToRoutedDevice()
{
    REQUIRE_ISOLATED_NETWORK();
    SKIP_WITHOUT_TFTPD();
    QVERIFY(StartRoutedBed());
    m_servers = std::make_unique<TBedTftpServers>();
    // Start returns an empty text on success and otherwise the reason, which becomes the failure
    // message.
    const QString problem = m_servers->Start(*m_bed, North);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // More than one TFTP block: at the standard 512 bytes these are 39 full blocks and a last one
    // of 32, so lost or swapped blocks would show in the comparison.
    const QByteArray contents = RandomBytes(20000);
    const QString file = m_program.filePath("site.cob");
    {
        // The inner scope closes the file before the program reads it; otherwise the end of the
        // data could still sit in the buffer of QFile.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(contents) == contents.size());
    }
    const QString ip = m_bed->device(North).ip;
    const TRun run = Run({"upload-web", "--ip", ip, file});
    COMPARE_EXIT_CODE(run, 0);
    QVERIFY2(run.Out.contains("Device restart done."), qPrintable(run.Out.join('\n')));
    // The device's side stores the upload as WEB1, whatever the local file was called.
    QFile served(QDir(m_servers->Served(0)).filePath("WEB1"));
    QVERIFY(served.open(QIODevice::ReadOnly));
    QCOMPARE(served.readAll(), contents);
}

// Two devices start with one address and a third has its own. The test first checks how the clash
// is shown, then moves the second device away by its MAC and checks that both can be told apart
// again.
void tst_Routed::sharedAddress()
{
    REQUIRE_ISOLATED_NETWORK();
    m_bed = std::make_unique<TDeviceBed>();
    const QString shared = QStringLiteral("10.77.0.50");
    QVERIFY(m_bed->start({Device(shared, 1, 4, 5, 3, "first"), Device(shared, 4, 4, 2, 0, "second"),
                          Device(QString(), 1, 4, 4, 12, "alone")}));
    const TRun found = Run({"find", "--json"});
    COMPARE_EXIT_CODE(found, 0);
    QStringList shown = ShownDevices(found);
    // Two rows have the same address, so they are put in text order: the address ending in .4
    // comes before .50, and the MAC decides between the two that share one.
    shown.sort();
    const QString adapter = m_bed->adapterName(0);
    // Neither shows the other's fields: no query reply can be told to be its own.
    QCOMPARE(shown, QStringList({"10.77.0.4 " + m_bed->device(2).mac +
                                     " 1-4-4.12 Kv100 alone broadcast " + adapter + " in own",
                                 shared + " " + m_bed->device(0).mac + " N/A N/A N/A broadcast " +
                                     adapter + " in shared",
                                 shared + " " + m_bed->device(1).mac + " N/A N/A N/A broadcast " +
                                     adapter + " in shared"}));
    // Looks for this message among the lines, so other messages beside it do not fail the test.
    QVERIFY2(found.Err.contains("2 devices answer at 10.77.0.50: give each an address of its own "
                                "(Change IP address picks a device by its MAC)"),
             qPrintable(found.Err.join('\n')));

    // The old address fits two devices, so only the MAC says which one is meant. The two checks
    // after the run show that the other device did not move.
    const TRun moved =
        Run({"set-ip", "--mac", m_bed->device(1).mac, "--ip", "10.77.0.60", "--old", shared});
    COMPARE_EXIT_CODE(moved, 0);
    QCOMPARE(m_bed->addressesOf(0), QStringList{shared});
    QCOMPARE(m_bed->addressesOf(1), QStringList{"10.77.0.60"});
    QStringList after = ShownDevices(Run({"find", "--json", "--sort", "ip"}));
    // Must come before the at() calls below, which need a valid index. Sorted by address, the
    // untouched third device is row 0, the one that stayed is row 1 and the moved one row 2.
    QCOMPARE(after.size(), 3);
    // The one left has its address to itself; its fields may wait for this computer's ARP cache
    // to forget the other's link.
    QVERIFY2(after.at(1).startsWith(shared + " " + m_bed->device(0).mac) &&
                 after.at(1).endsWith(" own"),
             qPrintable(after.join('\n')));
    // The firmware, "N/A" while the address was shared, must now be shown, because a reply from
    // the new address can come from this device only.
    QVERIFY2(after.at(2).startsWith("10.77.0.60 " + m_bed->device(1).mac + " 4-4-2.00"),
             qPrintable(after.join('\n')));
}

QTEST_GUILESS_MAIN(tst_Routed)
#include "tst_routed.moc"
