#include "pipeline/uTftpClient.h"
#include "support/CliRun.h"
#include "support/NetIsolation.h"
#include "support/ProcessAlive.h"
#include "support/RandomBytes.h"
#include "support/TBedTftpServers.h"
#include "support/TDeviceBed.h"
#include "support/TestNetns.h"

#include "util/uCsv.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A device of the simulator's default type and firmware (1-4-5.00) with that description.
TSimDevice Described(const QByteArray& description)
{
    // No address or MAC is set here. The bed supplies them when it starts, so a test reads them
    // from m_bed->device(n) afterwards and not from the value it passed in. The device is returned
    // by value, and callers go on changing just the fields that their case is about.
    TSimDevice device;
    device.description = description;
    return device;
}

} // namespace

class tst_Cli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void versionAndHelp_data();
    void versionAndHelp();
    void findTable();
    void findJson();
    void findSorted_data();
    void findSorted();
    void findThroughEveryAdapter();
    void findAdapterOption_data();
    void findAdapterOption();
    void findNothingSaysWhere();
    void findFailingAdapter_data();
    void findFailingAdapter();
    void adapters();
    void noAdapter_data();
    void noAdapter();
    void setIPThroughEveryAdapter();
    void setIPSendingBlockedEverywhere();
    void uploadWebToThree();
    void uploadToSilentDeviceFails();
    void progressOnTerminalOnly();
    void addressWithLeadingZerosIsDecimal();
    void setIPBySetupCommand();
    void setIPToAddressInUse_data();
    void setIPToAddressInUse();
    void setIPDeviceKeepsOldAddress_data();
    void setIPDeviceKeepsOldAddress();
    void setIPOutsideNetworks_data();
    void setIPOutsideNetworks();
    void setIPByArpTable();
    void badInput_data();
    void badInput();
    void checkSendsNothing_data();
    void checkSendsNothing();
    void build_data();
    void build();
    void buildWithoutConverter();
    void buildIntoReadOnlyProgramFolder();
    void buildInterrupted();
    void findCsv();
    void uploadSelected_data();
    void uploadSelected();
    void uploadJsonStopsAfterFailures();
    void setIPPlan_data();
    void setIPPlan();
    void setIPPlanLineRefusedOnTheWay();
    void buildJson_data();
    void buildJson();

private:
    // Both starters return false when the bed does not come up. They leave the check to the
    // caller, since a QVERIFY in here would leave just the helper and let the test go on.
    bool StartBed(const QList<TSimDevice>& devices);
    bool StartSegmentedBed();
    // A TFTP server in device index's namespace, on its address, keeping what it is sent.
    QString StartTftpServer(int index);
    // Runs the program's copy; folder is the current folder, the test's own unless given.
    TRun Run(const QStringList& arguments, const QString& folder = QString()) const;
    // The path is only put together; nothing needs to exist there yet.
    QString InProgram(const QString& path) const { return m_program.filePath(path); }
    // A file of the shell user's with that text.
    QString WorkFile(const QString& name, const QByteArray& text) const;
    // The runs' history, in the data folder the runs are given.
    QList<QJsonObject> HistoryLines() const;

    // The program folder: the program's copy beside its own dvl.ini.
    QTemporaryDir m_program;
    // A current folder of the shell user's, outside the program folder.
    QTemporaryDir m_work;
    // Null between tests. The servers are declared after the bed because members are destroyed in
    // reverse order: they then go before the namespaces they run in, the same order that cleanup
    // keeps.
    std::unique_ptr<TDeviceBed> m_bed;
    std::unique_ptr<TBedTftpServers> m_servers;
};

// Returns the full path of the written file, or an empty string when it could not be opened or was
// written short. An existing file of that name is replaced. The file object is closed on return,
// so the text is on disk before the caller hands the path to the program. An empty text is valid
// input: zero bytes written equals its size of zero, and an empty file is made.
QString tst_Cli::WorkFile(const QString& name, const QByteArray& text) const
{
    QFile file(m_work.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return QString();
    return file.fileName();
}

// Reads one JSON object from each line. A history that does not exist yet gives an empty list, so
// a test can count lines before the first run has written one. A line that is not valid JSON still
// counts, as an empty object.
QList<QJsonObject> tst_Cli::HistoryLines() const
{
    // The path is fixed to the usual data folder and does not follow XDG_DATA_HOME. A test that
    // points the variable elsewhere for one run can thus still see that nothing was added here.
    QFile file(m_work.filePath("data/KorvoLoggers/Dovrel/history.jsonl"));
    QList<QJsonObject> lines;
    if (file.open(QIODevice::ReadOnly)) {
        while (!file.atEnd())
            lines.append(QJsonDocument::fromJson(file.readLine()).object());
    }
    return lines;
}

void tst_Cli::initTestCase()
{
    QVERIFY(m_program.isValid());
    QVERIFY(m_work.isValid());
    // The runs keep their history in a data folder of the test's own.
    qputenv("XDG_DATA_HOME", m_work.filePath("data").toUtf8());
    QVERIFY(!WorkFile("duplicate-plan.csv",
                      "mac,new_ip\n02-00-00-11-22-33,10.77.0.60\n02-00-00-11-22-34,10.77.0.60\n")
                 .isEmpty());
    QVERIFY(!WorkFile("bad-list.txt", "# site\n10.77.0.2\n10.77.0.3 10.77.0.4\n").isEmpty());
    QVERIFY(!WorkFile("cut-mac.csv", "ip,mac\r\n10.77.0.2,02-00-00-00-00-01\r\n10.77.0.3,02-00\r\n")
                 .isEmpty());
    QVERIFY(!WorkFile("emptied-list.txt", "# hall A: all moved\n").isEmpty());
    QVERIFY(!WorkFile("header-plan.csv", "mac;new_ip\r\n").isEmpty());
    QVERIFY(!WorkFile("empty.rom", "").isEmpty());
    QVERIFY(!WorkFile("no-targets.txt", "# the plant, all moved\n").isEmpty());
    QFile huge(m_work.filePath("huge.rom"));
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(TftpMaxFileSize + 1));
    QVERIFY(!WorkFile("device-list.txt", "10.77.0.2\n").isEmpty());
    QVERIFY(QFile::copy(QStringLiteral(DOVREL_CLI), m_program.filePath("dovrel-cli")));
    QFile settings(m_program.filePath("dvl.ini"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[GlobalTypes]\nSensor101=Boiler probe\n");
}

// Runs after each test or row, also after one that failed or was skipped. Servers go first because
// they run inside the bed's namespaces. Both pointers may be null here, as after the build tests,
// and resetting a null pointer does nothing.
void tst_Cli::cleanup()
{
    m_servers.reset();
    m_bed.reset();
}

// Replaces the bed and makes an empty set of servers; none is running until StartTftpServer is
// called. This is the one place that sets m_servers: after StartSegmentedBed, or a bed that a test
// made by hand, it is null and StartTftpServer must not be called.
bool tst_Cli::StartBed(const QList<TSimDevice>& devices)
{
    m_bed = std::make_unique<TDeviceBed>();
    m_servers = std::make_unique<TBedTftpServers>();
    return m_bed->start(devices);
}

// Returns an empty string on success and otherwise the reason, which the callers show as the
// failure message. The folder that Served(n) names belongs to the n-th server started, not to
// device n. The two numbers agree as long as servers are started for devices 0, 1, 2 and so on
// without a gap.
QString tst_Cli::StartTftpServer(int index)
{
    return m_servers->Start(*m_bed, index);
}

// Waits for the program to end and returns its exit code with standard output and standard error
// split into lines, so joining Out with line feeds gives back the text to parse. The program
// inherits this process's environment, which is how XDG_DATA_HOME and DOVREL_HELPER_ACTIONS reach
// it.
TRun tst_Cli::Run(const QStringList& arguments, const QString& folder) const
{
    return RunProgram(m_program.filePath("dovrel-cli"), arguments, folder);
}

// The usage line repeats the path that the program was started by, so the expected text is built
// from the temporary folder's name and cannot be a constant. The two upload commands take a
// positional FILE, which their usage line shows after the options.
void tst_Cli::versionAndHelp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine");
    QTest::addRow("version") << QStringList{"--version"} << "version 1.1.00";
    const QString usage = "Usage: " + m_program.filePath("dovrel-cli");
    QTest::addRow("program help") << QStringList{"--help"}
                                  << usage + " [options] COMMAND [options]";
    QTest::addRow("find help") << QStringList{"find", "--help"} << usage + " find [options]";
    QTest::addRow("set-ip help") << QStringList{"set-ip", "--help"} << usage + " set-ip [options]";
    QTest::addRow("build help") << QStringList{"build", "--help"} << usage + " build [options]";
    QTest::addRow("upload-web help")
        << QStringList{"upload-web", "--help"} << usage + " upload-web [options] FILE";
    QTest::addRow("upload-fw help")
        << QStringList{"upload-fw", "--help"} << usage + " upload-fw [options] FILE";
}

void tst_Cli::versionAndHelp()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, firstLine);
    const TRun run = Run(arguments);
    COMPARE_EXIT_CODE(run, 0);
    // value(0) gives an empty string when nothing was printed, so the comparison fails with a
    // readable message, where at(0) would stop the whole test program.
    QCOMPARE(run.Out.value(0), firstLine);
    QVERIFY(run.Err.isEmpty());
    // The program's own option is taken among every command's options, and named there.
    if (arguments.contains("--help"))
        QVERIFY2(run.Out.filter(QRegularExpression("^  --demo ")).size() == 1,
                 qPrintable(run.Out.join('\n')));
}

// The three devices answer in the reverse of their order in the bed: mute has no delay set, short
// waits 30 ms and the boiler probe 60 ms. The expected rows stand in that order, so a search that
// listed them by address or by bed order would fail here.
void tst_Cli::findTable()
{
    REQUIRE_ISOLATED_NETWORK();
    TSimDevice probe = Described("Boiler room");
    // A firmware text is made of type, major, minor and a build of two digits. Build 3 on the
    // default device thus reads 1-4-5.03, and the second device's 2, 6, 1 and 2 read 2-6-1.02.
    probe.build = 3;
    probe.subtype = 8;
    probe.f6.delayMs = 60;
    TSimDevice shortReply = Described("short");
    shortReply.type = 2;
    shortReply.major = 6;
    shortReply.minor = 1;
    shortReply.build = 2;
    // A full reply has 30 bytes and ends with the six bytes of the MAC, at offsets 24 to 29. With
    // 29 bytes the last of them is missing, so the MAC column must say N/A instead of showing five
    // bytes or stale memory, while the firmware is still read.
    shortReply.f6.length = 29;
    shortReply.f6.delayMs = 30;
    TSimDevice mute = Described("mute");
    mute.e4.silent = true;
    QVERIFY(StartBed({probe, shortReply, mute}));
    const TRun run = Run({"find"});
    COMPARE_EXIT_CODE(run, 0);
    QVERIFY(run.Err.isEmpty());
    const QString a = m_bed->device(0).ip;
    const QString c = m_bed->device(2).ip;
    // Reply order; the type name from dvl.ini; a device that does not tell its type still gives
    // the description that the older firmware's query asks for.
    const QString adapter = m_bed->adapterName(0);
    // Columns are as wide as their longest entry plus two blanks, so the spacing depends on the
    // data: the heading of the MAC column has 10 letters and is filled up to the 17 of a MAC. A
    // device with a longer address or description would shift the expected text. The headings are
    // compared to the letter, spelling included.
    QCOMPARE(
        run.Out,
        QStringList(
            {"IP adress  MAC adress         Firmware  Type          Description  Adapter",
             c + "  " + m_bed->device(2).mac + "  N/A       N/A           mute         " + adapter,
             m_bed->device(1).ip + "  N/A                2-6-1.02  LAN adapter   short        " +
                 adapter,
             a + "  " + m_bed->device(0).mac + "  1-4-5.03  Boiler probe  Boiler room  " +
                 adapter}));
}

void tst_Cli::findJson()
{
    REQUIRE_ISOLATED_NETWORK();
    TSimDevice twice = Described("twice");
    twice.type = 4;
    twice.minor = 2;
    twice.subtype = 6;
    twice.f6.count = 2;
    // One device fails its queries; what the search prints stays data all the same.
    TSimDevice failing = Described("failing");
    failing.e4.silent = true;
    failing.e6.length = 0;
    failing.f6.delayMs = 100;
    QVERIFY(StartBed({twice, failing}));
    const TRun run = Run({"find", "--json"});
    COMPARE_EXIT_CODE(run, 0);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.Out.join('\n').toUtf8(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(run.Out.join('\n')));
    QVERIFY(document.isArray());
    QJsonArray devices = document.array();
    // The device that answers twice is one device.
    QCOMPARE(devices.size(), 2);
    const QJsonObject last = devices.takeAt(1).toObject();
    QCOMPARE(last["ip"].toString(), m_bed->device(1).ip);
    // What the search could not learn is null, not the table's "N/A".
    QVERIFY2(last["firmware"].isNull(), qPrintable(run.Out.join('\n')));
    QVERIFY(last["type"].isNull());
    const TSimDevice& device = m_bed->device(0);
    for (const QJsonValue& value : devices) {
        const QJsonObject object = value.toObject();
        QCOMPARE(object.keys(), QStringList({"adapter", "adapter_address", "description",
                                             "firmware", "found_by", "in_adapter_subnet", "ip",
                                             "mac", "reply_hex", "shared_address", "type"}));
        QCOMPARE(object["found_by"].toString(), QStringLiteral("broadcast"));
        QCOMPARE(object["shared_address"].toBool(true), false);
        QCOMPARE(object["adapter"].toString(), m_bed->adapterName(0));
        QCOMPARE(object["adapter_address"].toString(), QStringLiteral("10.77.0.1/16"));
        QCOMPARE(object["in_adapter_subnet"].toBool(), true);
        QCOMPARE(object["ip"].toString(), device.ip);
        QCOMPARE(object["mac"].toString(), device.mac);
        QCOMPARE(object["firmware"].toString(), QStringLiteral("4-4-2.00"));
        QCOMPARE(object["type"].toString(), QStringLiteral("Kv110"));
        QCOMPARE(object["description"].toString(), QStringLiteral("twice"));
        // 30 bytes, the MAC at offset 24.
        const QString hex = object["reply_hex"].toString();
        QCOMPARE(hex.size(), 60);
        QVERIFY(hex.endsWith(QString(device.mac).remove('-')));
    }
}

void tst_Cli::findSorted_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("descriptions");
    QTest::addRow("by description")
        << QStringList{"--sort", "description"} << QStringList{"alpha", "Beta", "gamma"};
    QTest::addRow("by description, descending")
        << QStringList{"--sort", "description", "--desc"} << QStringList{"gamma", "Beta", "alpha"};
    // Text order, as the window sorts: .10 before .9.
    QTest::addRow("by address as text")
        << QStringList{"--sort", "IP"} << QStringList{"gamma", "Beta", "alpha"};
}

// The bed lists the devices as alpha, gamma, Beta, an order that none of the rows expects. Output
// that merely followed the bed would therefore fail in each of them.
void tst_Cli::findSorted()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, descriptions);
    REQUIRE_ISOLATED_NETWORK();
    TSimDevice nine = Described("alpha");
    nine.ip = QStringLiteral("10.77.0.9");
    TSimDevice ten = Described("gamma");
    ten.ip = QStringLiteral("10.77.0.10");
    TSimDevice other = Described("Beta");
    other.ip = QStringLiteral("10.77.0.100");
    QVERIFY(StartBed({nine, ten, other}));
    const TRun run = Run(QStringList{"find", "--json"} + options);
    COMPARE_EXIT_CODE(run, 0);
    QStringList shown;
    for (const QJsonValue& value : QJsonDocument::fromJson(run.Out.join('\n').toUtf8()).array())
        shown.append(value.toObject()["description"].toString());
    QCOMPARE(shown, descriptions);
}

// The devices of the bed of several adapters: one on the first segment, heard through two
// adapters; one in the other adapter's subnet; one outside every subnet.
bool tst_Cli::StartSegmentedBed()
{
    m_bed = std::make_unique<TDeviceBed>();
    AddSegmentAdapters(*m_bed);
    TSimDevice stray = OnOtherSegment(Described("stray"), "10.9.9.9");
    stray.build = 3;
    return m_bed->start(
        {Described("near"), OnOtherSegment(Described("beside"), "192.168.5.20"), stray});
}

void tst_Cli::findThroughEveryAdapter()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartSegmentedBed());
    const TRun run = Run({"find", "--json", "--sort", "ip"});
    COMPARE_EXIT_CODE(run, 0);
    QVERIFY(run.Err.isEmpty());
    QStringList shown;
    for (const QJsonValue& value : QJsonDocument::fromJson(run.Out.join('\n').toUtf8()).array()) {
        const QJsonObject object = value.toObject();
        shown.append(QStringList{object["ip"].toString(), object["firmware"].toString(),
                                 object["description"].toString(), object["adapter"].toString(),
                                 object["adapter_address"].toString(),
                                 object["in_adapter_subnet"].toBool() ? "in" : "outside"}
                         .join(' '));
    }
    const QString other = m_bed->adapterName(1);
    // The first segment's device answered through two adapters, and is listed under the one that
    // brought its reply first.
    QCOMPARE(shown.size(), 3);
    // Adapters 0 and 2 both reach this device, and which reply arrives first is a matter of
    // timing. Either adapter is accepted, but its name and its address must belong together.
    QVERIFY2(shown.at(0) ==
                     "10.77.0.2 1-4-5.00 near " + m_bed->adapterName(0) + " 10.77.0.1/16 in" ||
                 shown.at(0) ==
                     "10.77.0.2 1-4-5.00 near " + m_bed->adapterName(2) + " 10.77.0.200/16 in",
             qPrintable(shown.at(0)));
    QCOMPARE(shown.mid(1),
             QStringList({"10.9.9.9 1-4-5.03 stray " + other + " 192.168.5.10/24 outside",
                          "192.168.5.20 1-4-5.00 beside " + other + " 192.168.5.10/24 in"}));
}

// The third row names one adapter by its name and the other by its address, and expects the
// devices of both. In the last row adapter #0 exists, yet the unknown name beside it stops the run
// with no device listed: a partly wrong choice is not searched in part.
void tst_Cli::findAdapterOption_data()
{
    // "#n" stands for the name of the bed's adapter n.
    QTest::addColumn<QStringList>("adapters");
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QString>("error");
    QTest::addRow("by name") << QStringList{"#1"} << QStringList{"10.9.9.9", "192.168.5.20"}
                             << QString();
    QTest::addRow("by address") << QStringList{"10.77.0.200"} << QStringList{"10.77.0.2"}
                                << QString();
    QTest::addRow("repeated") << QStringList{"#0", "192.168.5.10"}
                              << QStringList{"10.77.0.2", "10.9.9.9", "192.168.5.20"} << QString();
    QTest::addRow("one that matches nothing")
        << QStringList{"#0", "wlan9"} << QStringList()
        << "dovrel-cli: no such adapter: \"wlan9\" (dovrel-cli adapters lists them)";
}

void tst_Cli::findAdapterOption()
{
    QFETCH(QStringList, adapters);
    QFETCH(QStringList, found);
    QFETCH(QString, error);
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartSegmentedBed());
    QStringList arguments{"find", "--sort", "ip"};
    // The rows are built before any bed exists, so the adapter names are filled in here. "#1"
    // becomes the name of adapter 1; anything without the sign, such as an address, is passed on
    // as it stands.
    for (const QString& adapter : adapters) {
        arguments << "--adapter"
                  << (adapter.startsWith('#') ? m_bed->adapterName(adapter.mid(1).toInt())
                                              : adapter);
    }
    const TRun run = Run(arguments);
    // The program's exit codes as these tests use them: 0 for a run that did its work, 1 for one
    // that was tried or stopped and did not reach its goal, and 2 for a command line that cannot
    // be used.
    COMPARE_EXIT_CODE(run, error.isEmpty() ? 0 : 2);
    QStringList addresses;
    // Leaves out the heading and takes the text up to the first blank, which is the address
    // column. With no output at all the list is simply empty, as the row with the error expects.
    for (const QString& line : run.Out.mid(1))
        addresses.append(line.section(' ', 0, 0));
    QCOMPARE(addresses, found);
    QCOMPARE(run.Err, error.isEmpty() ? QStringList() : QStringList{error});
}

// Finding nothing is a valid result, so the exit code is 0 and standard output still carries the
// heading, with columns no wider than their titles. The advice goes to standard error, where it
// does not disturb a script that reads the table.
void tst_Cli::findNothingSaysWhere()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed({}));
    const TRun run = Run({"find"});
    COMPARE_EXIT_CODE(run, 0);
    QCOMPARE(run.Out, QStringList{"IP adress  MAC adress  Firmware  Type  Description  Adapter"});
    QCOMPARE(run.Err, QStringList{"No device answered through adapter " + m_bed->adapterName(0) +
                                  " (10.77.0.1/16). Devices answer to UDP port 30718 of this "
                                  "computer, so a firewall must let those replies in."});
}

// An adapter that cannot send costs the run its exit code only when no other adapter could send
// either.
void tst_Cli::findFailingAdapter_data()
{
    QTest::addColumn<bool>("allBlocked");
    QTest::addColumn<int>("exitCode");
    QTest::addRow("one of two: the other still searched") << false << 0;
    QTest::addRow("every adapter: the search fails") << true << 1;
}

void tst_Cli::findFailingAdapter()
{
    QFETCH(bool, allBlocked);
    QFETCH(int, exitCode);
    REQUIRE_ISOLATED_NETWORK();
    // Built by hand with two adapters and not with StartSegmentedBed: that one has a third adapter
    // with an address of its own, which would still send after the two blocks below and keep the
    // search from failing altogether.
    m_bed = std::make_unique<TDeviceBed>();
    m_bed->addAdapter(1, OtherSegmentAdapter);
    QVERIFY(m_bed->start({Described("near"), OnOtherSegment(Described("beside"), "192.168.5.20")}));
    QVERIFY(m_bed->blockSendingFrom("192.168.5.10"));
    if (allBlocked)
        QVERIFY(m_bed->blockSendingFrom(m_bed->clientIP()));
    const TRun run = Run({"find", "--json"});
    COMPARE_EXIT_CODE(run, exitCode);
    if (allBlocked) {
        // The lines of standard error were split at the line feed, so the first one keeps its
        // carriage return, and joining them gives the message back with its original line break.
        // The message for a single failed adapter, checked further down, has the same text on one
        // line with a colon.
        QCOMPARE(run.Err.join('\n'), QStringLiteral("Socket Error # 1\r\nOperation not permitted"));
        return;
    }
    QCOMPARE(run.Err, QStringList{"Could not send through adapter " + m_bed->adapterName(1) +
                                  " (192.168.5.10/24): Socket Error # 1: Operation not permitted"});
    const QJsonArray devices = QJsonDocument::fromJson(run.Out.join('\n').toUtf8()).array();
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices.first().toObject()["ip"].toString(), m_bed->device(0).ip);
}

// The listing follows the order of the bed's adapters, with the addresses lined up in a column.
// The first name gets three blanks and the others two, because it is one character shorter than
// they are.
void tst_Cli::adapters()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartSegmentedBed());
    const TRun text = Run({"adapters"});
    COMPARE_EXIT_CODE(text, 0);
    const QString first = m_bed->adapterName(0);
    QCOMPARE(text.Out,
             QStringList({first + "   10.77.0.1/16", m_bed->adapterName(1) + "  192.168.5.10/24",
                          m_bed->adapterName(2) + "  10.77.0.200/16"}));
    const TRun json = Run({"adapters", "--json"});
    COMPARE_EXIT_CODE(json, 0);
    const QJsonArray adapters = QJsonDocument::fromJson(json.Out.join('\n').toUtf8()).array();
    QCOMPARE(adapters.size(), 3);
    QCOMPARE(adapters.at(1).toObject(),
             QJsonObject({{"name", m_bed->adapterName(1)}, {"address", "192.168.5.10/24"}}));
}

void tst_Cli::noAdapter_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    const QString none =
        "this computer has no network adapter that is up, can broadcast and has an IPv4 address.";
    // Nothing was searched: that is no success a script may take for "no device here".
    QTest::addRow("adapters") << QStringList{"adapters"} << 1 << "No adapter to search: " + none;
    QTest::addRow("find") << QStringList{"find"} << 1 << "No device was searched for: " + none;
    QTest::addRow("set-ip sends nothing and says so")
        << QStringList{"set-ip",     "--mac", "02-00-00-11-22-33", "--ip",
                       "10.77.0.60", "--old", "10.77.0.60"}
        << 1 << "The command was not sent: " + none;
}

void tst_Cli::noAdapter()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    REQUIRE_ISOLATED_NETWORK();
    // In this mode the client is left with no adapter that the program can use. No devices are
    // needed, as nothing can be sent to them.
    m_bed = std::make_unique<TDeviceBed>(TDeviceBed::TMode::Loopback);
    QVERIFY(m_bed->start({}));
    const TRun run = Run(arguments);
    COMPARE_EXIT_CODE(run, exitCode);
    QCOMPARE(run.Err, QStringList{error});
    QVERIFY(!run.Out.contains("IP address was changed."));
}

void tst_Cli::setIPThroughEveryAdapter()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartSegmentedBed());
    const TSimDevice& stray = m_bed->device(2);
    const TRun run = Run({"set-ip", "--mac", stray.mac, "--ip", "192.168.5.30", "--old", stray.ip});
    COMPARE_EXIT_CODE(run, 0);
    QCOMPARE(run.Out.mid(0, 3),
             QStringList({"Testing  IP...", "Waiting for the device at 192.168.5.30 ...",
                          "IP address was changed."}));
    // It answers at its new address behind the second adapter, away from the default route.
    QVERIFY2(run.Out.last().startsWith("The device answers at 192.168.5.30. It answered "),
             qPrintable(run.Out.join('\n')));
    // Out of every adapter's subnet, the device heard the command all the same and took the
    // address; so did the devices of both segments, which let it pass.
    QCOMPARE(m_bed->addressesOf(2), QStringList{"192.168.5.30"});
    QStringList heard;
    for (const QString& line : m_bed->ipSetupLog())
        heard.append(line.section(' ', 1));
    heard.sort();
    heard.removeDuplicates();
    QCOMPARE(heard, QStringList({"10.77.0.2", "10.9.9.9", "192.168.5.20"}));
}

// With both addresses of the client blocked, the command cannot leave by any way. The run must end
// with the socket's error and must not report a change, even though the options themselves were in
// order.
void tst_Cli::setIPSendingBlockedEverywhere()
{
    REQUIRE_ISOLATED_NETWORK();
    m_bed = std::make_unique<TDeviceBed>();
    m_bed->addAdapter(1, OtherSegmentAdapter);
    QVERIFY(m_bed->start({Described("near")}));
    QVERIFY(m_bed->blockSendingFrom(m_bed->clientIP()));
    QVERIFY(m_bed->blockSendingFrom("192.168.5.10"));
    const TSimDevice& device = m_bed->device(0);
    const TRun run = Run({"set-ip", "--mac", device.mac, "--ip", "10.77.0.60", "--old", device.ip});
    COMPARE_EXIT_CODE(run, 1);
    QCOMPARE(run.Err.join('\n'), QStringLiteral("Socket Error # 1\r\nOperation not permitted"));
    QVERIFY2(!run.Out.contains("IP address was changed."), qPrintable(run.Out.join('\n')));
}

// Checks the bytes that arrived on each server, the report of each device and the summary. The
// servers are started for devices 0 to 2 in turn, so Served(i) is the folder of device i
// throughout.
void tst_Cli::uploadWebToThree()
{
    REQUIRE_ISOLATED_NETWORK();
    SKIP_WITHOUT_TFTPD();
    QVERIFY(StartBed({TSimDevice(), TSimDevice(), TSimDevice()}));
    for (int i = 0; i < 3; ++i) {
        const QString problem = StartTftpServer(i);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    // Far more than one TFTP block: at the standard 512 bytes these are 97 full blocks and a last
    // one of 336. Random contents would show a block that was lost, repeated or put in the wrong
    // place.
    const QByteArray contents = RandomBytes(50000);
    // Named relative to the current folder, which is not the program folder.
    const QString file = m_work.filePath("site.cob");
    {
        // The inner braces close the file before the program starts, so that it cannot find
        // buffered bytes missing. The other upload tests do the same.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(contents) == contents.size());
    }
    QStringList arguments{"upload-web"};
    for (int i = 0; i < 3; ++i)
        arguments << "--ip" << m_bed->device(i).ip;
    const TRun run = Run(arguments << "site.cob", m_work.path());
    COMPARE_EXIT_CODE(run, 0);
    QVERIFY2(run.Err.isEmpty(), qPrintable(run.Err.join('\n')));
    for (int i = 0; i < 3; ++i) {
        QFile served(QDir(m_servers->Served(i)).filePath("WEB1"));
        QVERIFY(served.open(QIODevice::ReadOnly));
        QCOMPARE(served.readAll(), contents);
        const QString ip = m_bed->device(i).ip;
        QStringList own;
        for (const QString& line : run.Out) {
            // The transfer time differs from run to run.
            if (line.startsWith(ip + ": "))
                own.append(line.mid(ip.size() + 2).remove(QRegularExpression(" in [0-9.]+ s$")));
        }
        QCOMPARE(own, QStringList({"Web upload...   \\" + QDir::toNativeSeparators(file),
                                   "Device address: " + ip, "Transfer successful: 50000 bytes",
                                   "Process done.", "", "Device restart...",
                                   // The bed's TFTP servers take the file without a restart.
                                   "The device still answered 6 s after the transfer: its "
                                   "restart was not seen.",
                                   "Device restart done.", "Web upload successful.", ""}));
    }
    // The summary: a heading and one row per device, in the order given.
    const QStringList summary = run.Out.mid(run.Out.size() - 4);
    QVERIFY2(summary.at(0).startsWith("Device"), qPrintable(summary.at(0)));
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(summary.at(i + 1).startsWith(m_bed->device(i).ip + " "),
                 qPrintable(summary.at(i + 1)));
        QVERIFY2(summary.at(i + 1).endsWith(" ok"), qPrintable(summary.at(i + 1)));
    }
}

// A failure on one device must show in the exit code without spoiling the other device's upload.
// With one job at a time the two reports do not mix, and the search for the reason below depends
// on that.
void tst_Cli::uploadToSilentDeviceFails()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed({TSimDevice(), TSimDevice()}));
    SKIP_WITHOUT_TFTPD();
    const QString problem = StartTftpServer(0);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString file = m_program.filePath("image.rom");
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(RandomBytes(3000)) == 3000);
    }
    // The second device has no TFTP server: its client gives up, and the run fails.
    const QString good = m_bed->device(0).ip;
    const QString bad = m_bed->device(1).ip;
    const TRun run = Run({"upload-fw", "--ip", good, "--ip", bad, "--jobs", "1", file});
    COMPARE_EXIT_CODE(run, 1);
    QVERIFY(run.Out.contains(good + ": Firmware upload successful."));
    QVERIFY(!run.Out.contains(bad + ": Firmware upload successful."));
    QVERIFY(QFileInfo::exists(QDir(m_servers->Served(0)).filePath("X5")));
    QVERIFY(run.Out.last().startsWith(bad + " "));
    QVERIFY(!run.Out.last().endsWith(" ok"));
    // The failure on standard error too, with the client's own reason as the report has it.
    QCOMPARE(run.Err.size(), 1);
    // The client's reason stands directly above the failed device's "Process done." line. Its
    // prefix, the address and ": ", is cut off and put back with "transfer failed: " in between,
    // so the line on standard error must carry the very words of the report.
    const QString reason = run.Out.at(run.Out.indexOf(bad + ": Process done.") - 1);
    QVERIFY2(reason.startsWith(bad + ": No answer from "), qPrintable(reason));
    QCOMPARE(run.Err.first(), bad + ": transfer failed: " + reason.mid(bad.size() + 2));
}

// Runs the same upload twice, once on a terminal and once with its output captured. The progress
// count ends in a carriage return so that a terminal overwrites it in place; in captured output it
// would be left as clutter, so there neither the count nor the return may appear.
void tst_Cli::progressOnTerminalOnly()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed({TSimDevice()}));
    SKIP_WITHOUT_TFTPD();
    const QString problem = StartTftpServer(0);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString file = m_program.filePath("image.rom");
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(RandomBytes(30000)) == 30000);
    }
    const QStringList arguments{"upload-fw", "--ip", m_bed->device(0).ip, file};
    // script gives the program a terminal of its own and copies what it shows.
    QProcess terminal;
    // The temporary paths hold no blanks, so the command line needs no quoting.
    const QString command = m_program.filePath("dovrel-cli") + ' ' + arguments.join(' ');
    // With -e, script ends with the exit code of the command, so the check below is about
    // dovrel-cli and not about script itself. -q leaves out script's own messages, -c gives the
    // command, and the recording goes to /dev/null because the terminal's text is read from
    // standard output.
    terminal.start("script", {"-qec", command, "/dev/null"});
    QVERIFY(terminal.waitForFinished(60000));
    QCOMPARE(terminal.exitCode(), 0);
    const QString shown = QString::fromLocal8Bit(terminal.readAllStandardOutput());
    QVERIFY2(shown.contains(" of 30000 bytes\r"), qPrintable(shown));
    QVERIFY(shown.contains("Firmware upload successful."));
    const TRun plain = Run(arguments);
    COMPARE_EXIT_CODE(plain, 0);
    QVERIFY(!plain.Out.join('\n').contains(QLatin1Char('\r')));
    QVERIFY(!plain.Out.join('\n').contains(" of 30000 bytes"));
}

void tst_Cli::addressWithLeadingZerosIsDecimal()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed({TSimDevice()}));
    SKIP_WITHOUT_TFTPD();
    const QString problem = StartTftpServer(0);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The command line below spells this address out with leading zeros, so the test would mean
    // nothing if the bed numbered its first device differently.
    QCOMPARE(m_bed->device(0).ip, QStringLiteral("10.77.0.2"));
    const QString file = m_program.filePath("image.rom");
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(RandomBytes(1000)) == 1000);
    }
    // Read as octal, 010.077 would be 8.63, where nothing answers.
    const TRun run = Run({"upload-fw", "--ip", "010.077.000.002", file});
    COMPARE_EXIT_CODE(run, 0);
    QVERIFY(run.Out.contains("Firmware upload successful."));
    QVERIFY(QFileInfo::exists(QDir(m_servers->Served(0)).filePath("X5")));
}

void tst_Cli::setIPBySetupCommand()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed({TSimDevice()}));
    const TSimDevice& device = m_bed->device(0);
    // Nothing answers at the new address, so the command goes out after the echo test.
    const TRun run = Run({"set-ip", "--mac", device.mac, "--ip", "10.77.0.60", "--old", device.ip});
    COMPARE_EXIT_CODE(run, 0);
    QVERIFY(run.Err.isEmpty());
    // The change is claimed once the device answers at its new address.
    QCOMPARE(run.Out.mid(0, 3),
             QStringList({"Testing  IP...", "Waiting for the device at 10.77.0.60 ...",
                          "IP address was changed."}));
    QCOMPARE(run.Out.size(), 4);
    QVERIFY2(
        run.Out.last().contains(QRegularExpression("^The device answers at 10\\.77\\.0\\.60\\. It "
                                                   "answered (within 1 ms|after \\d+ ms)\\.$")),
        qPrintable(run.Out.last()));
    QTRY_COMPARE(m_bed->ipSetupLog(), QStringList{"000000FC49502D534554555000000002" +
                                                  QStringLiteral("0A4D003C ") + device.ip});
    QCOMPARE(m_bed->addressesOf(0), QStringList{"10.77.0.60"});
}

// The same deaf device under both ways of working. With the wait, the missing answer at the new
// address turns into a failed run; with --no-verify the program reports the change as soon as the
// command is out and ends with 0, so that output says nothing about the device.
void tst_Cli::setIPDeviceKeepsOldAddress_data()
{
    QTest::addColumn<bool>("verify");
    QTest::addRow("the wait fails the run") << true;
    QTest::addRow("--no-verify only sends") << false;
}

void tst_Cli::setIPDeviceKeepsOldAddress()
{
    QFETCH(bool, verify);
    REQUIRE_ISOLATED_NETWORK();
    TSimDevice stays;
    stays.ignoresIpSetup = true;
    QVERIFY(StartBed({stays}));
    const TSimDevice& device = m_bed->device(0);
    QStringList arguments{"set-ip", "--mac", device.mac, "--ip", "10.77.0.60", "--old", device.ip};
    if (!verify)
        arguments << "--no-verify";
    const TRun run = Run(arguments);
    if (!verify) {
        // The window's words stand, and beside them what is known: only that it was sent.
        const QString sent = "The address 10.77.0.60 was sent to the device; whether it took it "
                             "was not checked.";
        COMPARE_EXIT_CODE(run, 0);
        QCOMPARE(run.Out, QStringList({"Testing  IP...", "IP address was changed.", sent}));
        QVERIFY(run.Err.isEmpty());
        const QJsonObject record = HistoryLines().constLast();
        QCOMPARE(record["outcome"].toString(), QStringLiteral("sent"));
        QCOMPARE(record["message"].toString(), sent);
        QCOMPARE(record["old_ip"].toString(), device.ip);
        return;
    }
    // Standard output keeps only what succeeded; the failed change is told on standard error.
    COMPARE_EXIT_CODE(run, 1);
    QCOMPARE(run.Out, QStringList({"Testing  IP...", "Waiting for the device at 10.77.0.60 ..."}));
    QCOMPARE(run.Err, QStringList({"The command was sent, but the device did not answer at "
                                   "10.77.0.60 within 15 s.",
                                   "It still answers at " + device.ip +
                                       ", so it did not take the new address. The command was "
                                       "sent 6 times, as the device still answered at " +
                                       device.ip + "."}));
}

void tst_Cli::setIPOutsideNetworks_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addRow("stops without --yes") << false;
    QTest::addRow("goes on with --yes") << true;
}

void tst_Cli::setIPOutsideNetworks()
{
    QFETCH(bool, yes);
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed({TSimDevice()}));
    const QString link = m_bed->clientNamespace().chopped(1);
    QStringList arguments{"set-ip", "--mac", m_bed->device(0).mac, "--ip", "10.99.0.5"};
    if (yes)
        arguments << "--yes";
    const TRun run = Run(arguments);
    if (!yes) {
        COMPARE_EXIT_CODE(run, 1);
        const QString outside = "10.99.0.5 lies outside every network of this computer "
                                "(10.77.0.1/16 on " +
                                link +
                                "). After the change this computer cannot reach the device at "
                                "that address.";
        // A run that asks nothing puts no question, on standard error nor in its result.
        QCOMPARE(run.Err, QStringList{"dovrel-cli: " + outside +
                                      " Not asked here: --yes uses it all the same."});
        QVERIFY(run.Out.isEmpty());
        const TRun json = Run(arguments + QStringList{"--json"});
        COMPARE_EXIT_CODE(json, 1);
        const QJsonArray results = QJsonDocument::fromJson(json.Out.join('\n').toUtf8()).array();
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.at(0)["message"].toString(), outside + " Nothing was sent.");
        // Nothing was sent: the one command the device hears is the one that follows.
        QVERIFY(Run({"set-ip", "--mac", m_bed->device(0).mac, "--ip", m_bed->device(0).ip, "--old",
                     m_bed->device(0).ip})
                    .ExitCode == 0);
        QCOMPARE(m_bed->ipSetupLog().size(), 1);
        return;
    }
    COMPARE_EXIT_CODE(run, 0);
    QCOMPARE(run.Out.mid(0, 2),
             QStringList({"Testing  IP...", "Waiting for the device at 10.99.0.5 ..."}));
    QTRY_COMPARE(m_bed->addressesOf(0), QStringList{"10.99.0.5"});
}

void tst_Cli::setIPToAddressInUse_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addRow("stops without --yes") << false;
    QTest::addRow("goes on with --yes") << true;
}

void tst_Cli::setIPToAddressInUse()
{
    QFETCH(bool, yes);
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed({TSimDevice(), TSimDevice()}));
    // The second device answers ICMP echo at the address the first one is to take.
    QStringList arguments{"set-ip", "--mac", m_bed->device(0).mac, "--ip", m_bed->device(1).ip};
    if (yes)
        arguments << "--yes";
    const TRun run = Run(arguments);
    if (!yes) {
        COMPARE_EXIT_CODE(run, 1);
        // The question names the address and the device that answers there.
        QCOMPARE(run.Err, QStringList{"dovrel-cli: " + m_bed->device(1).ip +
                                      " answers ICMP echo, and the device " + m_bed->device(1).mac +
                                      " answers the search there. Device with this IP address "
                                      "already exists in the network. Not asked here: --yes uses "
                                      "it all the same."});
        QCOMPARE(run.Out, QStringList{"Testing  IP..."});
        QTest::qWait(300);
        QVERIFY(m_bed->ipSetupLog().isEmpty());
        return;
    }
    COMPARE_EXIT_CODE(run, 0);
    QCOMPARE(run.Out.mid(0, 2), QStringList({"Testing  IP...", "Waiting for the device at " +
                                                                   m_bed->device(1).ip + " ..."}));
    QTRY_VERIFY(!m_bed->ipSetupLog().isEmpty());
}

void tst_Cli::setIPByArpTable()
{
    REQUIRE_ISOLATED_NETWORK();
    TSimDevice device;
    device.takesArpAddress = true;
    QVERIFY(StartBed({device}));
    const QString mac = m_bed->device(0).mac;
    const TRun run = Run({"set-ip", "--arp", "--mac", mac, "--ip", "10.77.0.61"});
    COMPARE_EXIT_CODE(run, 0);
    QVERIFY2(run.Err.isEmpty(), qPrintable(run.Err.join('\n')));
    // One line for the message, which the window breaks for its box.
    QCOMPARE(run.Out.mid(0, 2), QStringList({"Waiting for the device at 10.77.0.61 ...",
                                             "IP address was temporarily assigned to MAC. To make "
                                             "IP change permanent you must change IP adress in "
                                             "device setup!"}));
    QCOMPARE(run.Out.size(), 3);
    QVERIFY2(run.Out.last().startsWith("The device answers at 10.77.0.61. It answered "),
             qPrintable(run.Out.last()));
    QCOMPARE(m_bed->addressesOf(0), QStringList{"10.77.0.61"});
    // The static entry stays in the host's table, bound to the device's MAC.
    QProcess neighbours;
    neighbours.start("ip", {"neigh", "show", "10.77.0.61"});
    QVERIFY(neighbours.waitForFinished());
    const QString entry = QString::fromLocal8Bit(neighbours.readAllStandardOutput());
    QVERIFY2(entry.contains(mac.toLower().replace('-', ':')) && entry.contains("PERMANENT"),
             qPrintable(entry));
    QVERIFY(m_bed->ipSetupLog().isEmpty());
}

void tst_Cli::badInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    const QString file = m_program.filePath("dvl.ini");
    const QString ip = QStringLiteral("10.77.0.2");
    QTest::addRow("no command") << QStringList{} << "dovrel-cli: no command given (see --help)";
    QTest::addRow("unknown command")
        << QStringList{"upload"} << "dovrel-cli: unknown command: \"upload\"";
    QTest::addRow("unknown option")
        << QStringList{"find", "--colour"} << "dovrel-cli: Unknown option 'colour'.";
    QTest::addRow("unknown sort column")
        << QStringList{"find", "--sort", "size"}
        << "dovrel-cli: unknown sort column: \"size\" (one of ip, mac, firmware, type, "
           "description)";
    QTest::addRow("descending without a column")
        << QStringList{"find", "--desc"} << "dovrel-cli: --desc needs --sort";
    const QString sites = m_work.filePath("sites.txt");
    QFile sitesFile(sites);
    QVERIFY(sitesFile.open(QIODevice::WriteOnly) &&
            sitesFile.write("# plant\n10.2.0.0/24\n10.2.0.60-10.2.0.10\n") > 0);
    sitesFile.close();
    QTest::addRow("a target that is no address")
        << QStringList{"find", "--target", "10.2.0.0/24", "--target", "plant-router"}
        << "dovrel-cli: \"plant-router\" is not an address, a network such as 10.2.0.0/24 or a "
           "range such as 10.2.0.10-10.2.0.60";
    QTest::addRow("a network of more than 4096 addresses")
        << QStringList{"find", "--target", "10.2.0.0/16"}
        << "dovrel-cli: \"10.2.0.0/16\" holds 65534 addresses: a search covers at most 4096";
    QTest::addRow("targets of more than 4096 addresses together")
        << QStringList{"find", "--target", "10.2.0.0/20", "--target", "10.3.0.0/24"}
        << "dovrel-cli: the targets hold more than 4096 addresses together, the most that one "
           "search covers";
    QTest::addRow("a range backwards in the targets file, with its line")
        << QStringList{"find", "--targets-file", sites}
        << "dovrel-cli: " + sites + " line 3: \"10.2.0.60-10.2.0.10\" ends before it starts";
    QTest::addRow("a missing targets file")
        << QStringList{"find", "--targets-file", "nowhere.txt"}
        << "dovrel-cli: cannot read the targets file \"nowhere.txt\": No such file or directory";
    QTest::addRow("no broadcast and no target")
        << QStringList{"find", "--no-broadcast"}
        << "dovrel-cli: --no-broadcast needs --target or --targets-file";
    QTest::addRow("address too short") << QStringList{"upload-web", "--ip", "10.77.0", file}
                                       << "dovrel-cli: invalid IP address: \"10.77.0\"";
    QTest::addRow("second address invalid")
        << QStringList{"upload-web", "--ip", ip, "--ip", "10.77.0.256", file}
        << "dovrel-cli: invalid IP address: \"10.77.0.256\"";
    QTest::addRow("address with a space") << QStringList{"upload-fw", "--ip", ip + " ", file}
                                          << "dovrel-cli: invalid IP address: \"10.77.0.2 \"";
    QTest::addRow("no address")
        << QStringList{"upload-web", file}
        << "dovrel-cli: no device given: --ip IP, --from FILE, a filter or --all is needed";
    QTest::addRow("same device twice") << QStringList{"upload-web", "--ip", ip, "--ip", ip, file}
                                       << "dovrel-cli: device given twice: \"10.77.0.2\"";
    QTest::addRow("missing file") << QStringList{"upload-web", "--ip", ip, "nothing.cob"}
                                  << "dovrel-cli: no such file: \"nothing.cob\"";
    QTest::addRow("folder for a file")
        << QStringList{"upload-fw", "--ip", ip, m_program.path()}
        << "dovrel-cli: a folder, not a file: \"" + m_program.path() + "\"";
    QTest::addRow("no file") << QStringList{"upload-fw", "--ip", ip} << "dovrel-cli: no file given";
    QTest::addRow("two files") << QStringList{"upload-fw", "--ip", ip, file, file}
                               << "dovrel-cli: unexpected argument: " + file;
    QTest::addRow("no job") << QStringList{"upload-web", "--jobs", "0", "--ip", ip, file}
                            << "dovrel-cli: invalid job count: \"0\"";
    QTest::addRow("job count not a number")
        << QStringList{"upload-web", "--jobs", "many", "--ip", ip, file}
        << "dovrel-cli: invalid job count: \"many\"";
    QTest::addRow("list with a line that is no address")
        << QStringList{"upload-web", "--from", m_work.filePath("bad-list.txt"), file}
        << "dovrel-cli: " + m_work.filePath("bad-list.txt") +
               ":3: not an IP address: \"10.77.0.3 10.77.0.4\"";
    QTest::addRow("list with a MAC cut short")
        << QStringList{"upload-web", "--from", m_work.filePath("cut-mac.csv"), file}
        << "dovrel-cli: " + m_work.filePath("cut-mac.csv") + ":3: not a MAC address: \"02-00\"";
    QTest::addRow("list without a device line")
        << QStringList{"upload-fw", "--from", m_work.filePath("emptied-list.txt"), file}
        << "dovrel-cli: " + m_work.filePath("emptied-list.txt") + ": no device line";
    QTest::addRow("plan of its header alone")
        << QStringList{"set-ip", "--plan", m_work.filePath("header-plan.csv")}
        << "dovrel-cli: " + m_work.filePath("header-plan.csv") + ": no device line";
    QTest::addRow("an empty image")
        << QStringList{"upload-fw", "--ip", ip, m_work.filePath("empty.rom")}
        << "dovrel-cli: empty file, nothing to send: \"" +
               QDir::toNativeSeparators(m_work.filePath("empty.rom")) + "\"";
    QTest::addRow("an empty web file, with --check too")
        << QStringList{"upload-web", "--check", "--ip", ip, m_work.filePath("empty.rom")}
        << "dovrel-cli: empty file, nothing to send: \"" +
               QDir::toNativeSeparators(m_work.filePath("empty.rom")) + "\"";
    QTest::addRow("a file larger than TFTP carries")
        << QStringList{"upload-web", "--ip", ip, m_work.filePath("huge.rom")}
        << "dovrel-cli: file too large for TFTP: \"" +
               QDir::toNativeSeparators(m_work.filePath("huge.rom")) +
               "\" holds 33553920 bytes, at most 33553919 can be sent";
    QTest::addRow("a type name that no type has")
        << QStringList{"upload-fw", "--type", "Nonexistent", file}
        << "dovrel-cli: unknown device type: \"Nonexistent\" (known types: LAN adapter, Kv200, "
           "Kv205, Kv100, Boiler probe, Kv102, Kv103, Kv104, Kv105, Kv106, Kv107, Kv108, Kv109, "
           "Kv110)";
    QTest::addRow("--no-broadcast with a targets file that names none")
        << QStringList{"find", "--targets-file", m_work.filePath("no-targets.txt"),
                       "--no-broadcast"}
        << "dovrel-cli: --no-broadcast: the targets file \"" + m_work.filePath("no-targets.txt") +
               "\" names no target";
    QTest::addRow("set-ip --check refuses as the run does")
        << QStringList{"set-ip", "--check", "--mac", "02-00-00-11-22", "--ip", ip}
        << "dovrel-cli: invalid MAC address: \"02-00-00-11-22\"";
    QTest::addRow("set-ip --check: an address no device can take")
        << QStringList{"set-ip", "--check", "--mac", "02-00-00-11-22-33", "--ip", "10.77.0.1"}
        << "dovrel-cli: 10.77.0.1 is an address of this computer: no device can take it.";
    QTest::addRow("history of a MAC that is none")
        << QStringList{"history", "--mac", "zz"} << "dovrel-cli: invalid MAC address: \"zz\"";
    QTest::addRow("history of an address that is none")
        << QStringList{"history", "--ip", "10.77.0.1.5"}
        << "dovrel-cli: invalid IP address: \"10.77.0.1.5\"";
    QTest::addRow("list that cannot be read")
        << QStringList{"upload-fw", "--from", m_work.filePath("none.txt"), file}
        << "dovrel-cli: " + m_work.filePath("none.txt") +
               ": cannot be read: No such file or directory";
    QTest::addRow("firmware version not a version")
        << QStringList{"upload-fw", "--firmware-below", "1.4.10", file}
        << "dovrel-cli: invalid firmware version: \"1.4.10\" (as 1-4-10.00)";
    QTest::addRow("every device besides an address")
        << QStringList{"upload-web", "--all", "--ip", ip, file}
        << "dovrel-cli: --all serves a search: drop --ip and --from";
    QTest::addRow("every device besides a list")
        << QStringList{"upload-fw", "--from", m_work.filePath("device-list.txt"), "--all", file}
        << "dovrel-cli: --all serves a search: drop --ip and --from";
    QTest::addRow("a filter on --ip") << QStringList{"upload-fw", "--ip", ip, "--type", "T", file}
                                      << "dovrel-cli: --type and --firmware-below filter a list "
                                         "or a search, not --ip";
    QTest::addRow("no failure allowed")
        << QStringList{"upload-fw", "--all", "--max-fail", "0", file}
        << "dovrel-cli: invalid failure count: \"0\"";
    QTest::addRow("plan with one new address twice")
        << QStringList{"set-ip", "--plan", m_work.filePath("duplicate-plan.csv")}
        << "dovrel-cli: " + m_work.filePath("duplicate-plan.csv") +
               ":3: address 10.77.0.60 is planned on line 2 already";
    QTest::addRow("no MAC") << QStringList{"set-ip", "--ip", ip}
                            << "dovrel-cli: no MAC address given: --mac MAC is needed";
    QTest::addRow("MAC too short") << QStringList{"set-ip", "--mac", "02-00-00-11-22", "--ip", ip}
                                   << "dovrel-cli: invalid MAC address: \"02-00-00-11-22\"";
    QTest::addRow("MAC not hexadecimal")
        << QStringList{"set-ip", "--mac", "02-00-00-11-22-3G", "--ip", ip}
        << "dovrel-cli: invalid MAC address: \"02-00-00-11-22-3G\"";
    QTest::addRow("no new address") << QStringList{"set-ip", "--mac", "02-00-00-11-22-33"}
                                    << "dovrel-cli: no new address given: --ip NEW is needed";
    QTest::addRow("new address invalid")
        << QStringList{"set-ip", "--mac", "02-00-00-11-22-33", "--ip", "1.2.3.4a"}
        << "dovrel-cli: invalid IP address: \"1.2.3.4a\"";
    QTest::addRow("old address invalid")
        << QStringList{"set-ip", "--mac", "02-00-00-11-22-33", "--ip", ip, "--old", "10..0.1"}
        << "dovrel-cli: invalid IP address: \"10..0.1\"";
    QTest::addRow("ARP way with an old address")
        << QStringList{"set-ip", "--arp", "--mac", "02-00-00-11-22-33", "--ip", ip, "--old", ip}
        << "dovrel-cli: --arp runs no free-address test: drop --old";
    // {link} stands for the client's adapter in the bed.
    QTest::addRow("the subnet's broadcast address")
        << QStringList{"set-ip", "--mac", "02-00-00-11-22-33", "--ip", "10.77.255.255"}
        << "dovrel-cli: 10.77.255.255 is the broadcast address of 10.77.0.0/16 on {link}: no "
           "device can take it.";
    QTest::addRow("the subnet's network address by the ARP way")
        << QStringList{"set-ip", "--arp", "--mac", "02-00-00-11-22-33", "--ip", "10.77.0.0"}
        << "dovrel-cli: 10.77.0.0 is the network address of 10.77.0.0/16 on {link}: no device "
           "can take it.";
    QTest::addRow("this computer's address, even with --yes")
        << QStringList{"set-ip", "--yes", "--mac", "02-00-00-11-22-33", "--ip", "10.77.0.1"}
        << "dovrel-cli: 10.77.0.1 is an address of this computer: no device can take it.";
    QTest::addRow("0.0.0.0")
        << QStringList{"set-ip", "--mac", "02-00-00-11-22-33", "--ip", "0.0.0.0"}
        << "dovrel-cli: 0.0.0.0 is a \"this network\" address (0.0.0.0/8): no device can take it.";
    QTest::addRow("a multicast address")
        << QStringList{"set-ip", "--mac", "02-00-00-11-22-33", "--ip", "224.0.0.1"}
        << "dovrel-cli: 224.0.0.1 is a multicast address (224.0.0.0/4): no device can take it.";
    QTest::addRow("build without a source")
        << QStringList{"build"} << "dovrel-cli: no source folder given: --source DIR is needed";
    QTest::addRow("build from a missing folder")
        << QStringList{"build", "--source", "nowhere"} << "dovrel-cli: no such folder: \"nowhere\"";
    QTest::addRow("build from a file") << QStringList{"build", "--source", file}
                                       << "dovrel-cli: a file, not a folder: \"" + file + "\"";
    QTest::addRow("build from outside the program folder")
        << QStringList{"build", "--source", QDir::rootPath()}
        << "dovrel-cli: not a folder inside the program folder " +
               QDir::toNativeSeparators(m_program.path() + '/') + ": \"" + QDir::rootPath() + "\"";
}

// Expects exit code 2, exactly one line of error and an empty standard output, and then looks at
// the device: no setup command in its log and no file on its server. A message that came after the
// first packet would fail here.
void tst_Cli::badInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed({TSimDevice()}));
    // Where tftpd can serve, nothing may land on it either; the rest needs no server.
    const bool served = TftpdProblem().isEmpty();
    if (served) {
        const QString problem = StartTftpServer(0);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    const TRun run = Run(arguments);
    COMPARE_EXIT_CODE(run, 2);
    // The placeholder is replaced in this row's own copy of the text, after the bed has started
    // and its names are known. Rows without it stay as they are.
    QCOMPARE(run.Err, QStringList{message.replace("{link}", m_bed->clientNamespace().chopped(1))});
    QVERIFY(run.Out.isEmpty());
    QVERIFY(!served || QDir(m_servers->Served(0)).isEmpty());
    QVERIFY(m_bed->ipSetupLog().isEmpty());
}

void tst_Cli::checkSendsNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    const QString file = m_program.filePath("dvl.ini");
    const QString ip = QStringLiteral("10.77.0.2");
    QTest::addRow("set-ip") << QStringList{"set-ip", "--check",   "--mac", "02-00-00-11-22-33",
                                           "--ip",   "10.77.0.60"};
    QTest::addRow("set-ip, a plan")
        << QStringList{"set-ip", "--check", "--plan",
                       WorkFile("check-plan.csv", "mac;new_ip\n02-00-00-11-22-33;10.77.0.60\n")};
    QTest::addRow("upload-web") << QStringList{"upload-web", "--check", "--ip", ip, file};
    QTest::addRow("upload-fw, a filter that would search")
        << QStringList{"upload-fw", "--check", "--firmware-below", "1-4-10.00", file};
}

// What a check mode asks: the same checks as the run, and nothing sent.
void tst_Cli::checkSendsNothing()
{
    QFETCH(QStringList, arguments);
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed({TSimDevice()}));
    SKIP_WITHOUT_TFTPD();
    const QString problem = StartTftpServer(0);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const TRun run = Run(arguments);
    COMPARE_EXIT_CODE(run, 0);
    QCOMPARE(run.Out, QStringList{"Checked: nothing was sent."});
    QVERIFY(run.Err.isEmpty());
    QVERIFY(QDir(m_servers->Served(0)).isEmpty());
    QVERIFY(m_bed->ipSetupLog().isEmpty());
}

// Four ways to name one folder, which must lead to the same output file. The relative path is read
// from the folder that the user is in, not from the program's, and a path through a link counts as
// inside the program folder because it leads there.
void tst_Cli::build_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("source");
    const QString pages = InProgram("pages");
    QTest::addRow("relative, in the program folder") << m_program.path() << "pages";
    // One level deeper than the program folder, so that the path read from the program folder
    // would name another folder.
    const QString deeper = m_work.filePath("deeper");
    QTest::addRow("relative, from another folder")
        << deeper << QDir(deeper).relativeFilePath(pages);
    QTest::addRow("absolute, from another folder") << m_work.path() << pages;
    QTest::addRow("through a link to the program folder") << m_work.path() << "program/pages";
}

// The test helper, copied under the converter's name, plays the converter: it prints one line and
// makes the output file. So the test is about finding the source folder, naming the result and
// dividing the output between the two streams.
void tst_Cli::build()
{
    QFETCH(QString, folder);
    QFETCH(QString, source);
    QVERIFY(QDir().mkpath(InProgram("pages")));
    QVERIFY(QDir().mkpath(folder));
    // Earlier results would push the number in the new file's name beyond the 01 expected below.
    // Removing a folder that is not there counts as success, so the first row passes as well.
    QVERIFY(QDir(InProgram("cob")).removeRecursively());
    // The result is not checked, because from the second row on the link is there already and
    // making it again fails.
    QFile::link(m_program.path(), m_work.filePath("program"));
    // QFile::copy does not overwrite, so a converter left by an earlier row has to go first. There
    // may be none, so this result is not checked.
    QFile::remove(InProgram("web2cob.exe"));
    QVERIFY(QFile::copy(QStringLiteral(TEST_PROCESS_OUTPUT), InProgram("web2cob.exe")));
    qputenv("DOVREL_HELPER_ACTIONS", "out:converted\n output");
    const TRun run = Run({"build", "--source", source}, folder);
    // Taken back before the checks, since a failed check leaves the function at once and the next
    // test would start its helper with these actions.
    qunsetenv("DOVREL_HELPER_ACTIONS");
    COMPARE_EXIT_CODE(run, 0);
    // The new file by its absolute path, which works from any folder, and nothing else, so that
    // FILE=$(dovrel-cli build ...) holds it; the report goes to standard error.
    const QString made = QDir::toNativeSeparators(InProgram("cob/pages/pages_WEB1_01.cob"));
    QCOMPARE(run.Out, QStringList{made});
    QCOMPARE(run.Err, QStringList({"Creating web file...", "converted",
                                   "Web file created successful.", ""}));
    QVERIFY(QFileInfo::exists(made));
}

// With no converter in the program folder or on the search path, the build fails with exit code 1
// and says where it looked. The backup file in the source folder must still be there afterwards: a
// build that cannot start leaves the sources as they were.
void tst_Cli::buildWithoutConverter()
{
    QVERIFY(QDir().mkpath(InProgram("pages")));
    QFile::remove(InProgram("web2cob.exe"));
    QFile bak(InProgram("pages/old.bak"));
    QVERIFY(bak.open(QIODevice::WriteOnly));
    bak.close();
    const TRun run = Run({"build", "--source", "pages"}, m_program.path());
    COMPARE_EXIT_CODE(run, 1);
    const QString notFound = "The converter \"web2cob.exe\" was not found in the program folder " +
                             QDir::toNativeSeparators(m_program.path() + '/') +
                             " nor on the search path (PATH); the key Converter= of section "
                             "[Global] in dvl.ini names another one.";
    QVERIFY(run.Out.isEmpty());
    QCOMPARE(run.Err,
             QStringList({"Creating web file...", notFound, "Web file creating failed.", ""}));
    QVERIFY(bak.exists());
}

// A program folder that cannot be written, as a copy in Program Files is for an ordinary user:
// the box's line is followed by the folder and the system's reason.
void tst_Cli::buildIntoReadOnlyProgramFolder()
{
    QVERIFY(QDir().mkpath(InProgram("pages")));
    QVERIFY(QDir(InProgram("cob")).removeRecursively());
    QFile::remove(InProgram("web2cob.exe"));
    QVERIFY(QFile::copy(QStringLiteral(TEST_PROCESS_OUTPUT), InProgram("web2cob.exe")));
    // The folder is bound read-only onto itself in a mount namespace of this run alone.
    const QString script = QStringLiteral(
        "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && cd \"$1\" && "
        "exec ./dovrel-cli build --source pages");
    const TRun run = RunProgram("unshare", {"--user", "--map-root-user", "--mount", "--propagation",
                                            "private", "sh", "-c", script, "sh", m_program.path()});
    COMPARE_EXIT_CODE(run, 1);
    QVERIFY(run.Out.isEmpty());
    QCOMPARE(run.Err,
             QStringList(
                 {"Creating web file...", "cob directory not exist and succeed not created",
                  "The folder " + InProgram("cob") + " could not be made: Read-only file system.",
                  "Internal error.", "Web file creating failed."}));
    QVERIFY(!QFileInfo::exists(InProgram("cob")));
}

// Interrupts a build while its converter is running and checks that neither the converter nor the
// child process it started is left behind. The program is started through QProcess directly, as
// Run would return only after the end.
void tst_Cli::buildInterrupted()
{
    QVERIFY(QDir().mkpath(InProgram("pages")));
    QFile::remove(InProgram("web2cob.exe"));
    QVERIFY(QFile::copy(QStringLiteral(TEST_PROCESS_OUTPUT), InProgram("web2cob.exe")));
    const QString converterPid = m_work.filePath("converter.pid");
    const QString childPid = m_work.filePath("child.pid");
    qputenv("DOVREL_HELPER_ACTIONS",
            ("pid:" + converterPid + " child:" + childPid + " sleep:30000").toUtf8());
    QProcess process;
    process.setWorkingDirectory(m_program.path());
    process.start(InProgram("dovrel-cli"), {"build", "--source", "pages"});
    qunsetenv("DOVREL_HELPER_ACTIONS");
    // Both numbers must be in their files before the signal is sent. Sent earlier, it could meet
    // the program before the converter had started its child, and the test would prove nothing
    // about that child.
    QTRY_VERIFY(PidFromFile(converterPid) > 0 && PidFromFile(childPid) > 0);
    // As Ctrl+C in the terminal, which reaches the program but not its converter's group.
    process.terminate();
    // The helper sleeps for 30 seconds and the program is given 20, so an end within this time
    // cannot come from the converter finishing by itself.
    QVERIFY(process.waitForFinished(20000));
    // A normal exit with code 1 means that the program caught the signal and cleaned up. Killed by
    // the signal, it would be reported as a crash here.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(Lines(process.readAllStandardError()),
             QStringList({"Creating web file...", "dovrel-cli: interrupted"}));
    QVERIFY(process.readAllStandardOutput().isEmpty());
    // The converter must be gone by the time the program has ended, so it is looked at once. Its
    // child may take a moment longer to disappear and is polled.
    QVERIFY(!ProcessRunning(PidFromFile(converterPid)));
    QTRY_VERIFY(!ProcessRunning(PidFromFile(childPid)));
}

// Two separate searches are compared, which works because both are sorted by address and the
// replies' timing then does not matter. The first description contains a comma, blanks and quotes,
// the characters that break a carelessly written CSV line.
void tst_Cli::findCsv()
{
    REQUIRE_ISOLATED_NETWORK();
    const QByteArray hostile = "north, \"upper\" hall";
    QVERIFY(StartBed({Described(hostile), Described("plain")}));
    const TRun json = Run({"find", "--json", "--sort", "ip"});
    const TRun csv = Run({"find", "--csv", "--sort", "ip"});
    COMPARE_EXIT_CODE(csv, 0);
    // The line feed after the last record was lost when the output was split into lines and is put
    // back, so that the parser sees complete records.
    const std::optional<QList<TCsvRecord>> records = ParseCsv(csv.Out.join("\n") + "\n");
    QVERIFY(records);
    const QJsonArray devices = QJsonDocument::fromJson(json.Out.join('\n').toUtf8()).array();
    QCOMPARE(records->size(), devices.size() + 1);
    // The columns of --json, in their order, each device's fields as JSON has them.
    QCOMPARE(records->at(0).Fields,
             QStringList({"ip", "mac", "firmware", "type", "description", "reply_hex", "adapter",
                          "adapter_address", "in_adapter_subnet", "found_by", "shared_address"}));
    for (int n = 0; n < devices.size(); ++n) {
        const QJsonObject device = devices.at(n).toObject();
        const QStringList fields = records->at(n + 1).Fields;
        // Fields 0, 4 and 8 are the address, the description and whether the address is in the
        // adapter's subnet, by the heading checked above. The last one is a boolean in JSON and
        // the word true in CSV.
        QCOMPARE(fields.at(0), device["ip"].toString());
        QCOMPARE(fields.at(4), device["description"].toString());
        QCOMPARE(fields.at(8), QStringLiteral("true"));
    }
    // In CSV a field with commas or quotes is enclosed in quotes, and each quote inside it is
    // doubled.
    QVERIFY(csv.Out.join('\n').contains("\"north, \"\"upper\"\" hall\""));
}

void tst_Cli::uploadSelected_data()
{
    // Each list is given with --from: the output of find with that option, or the text itself.
    QTest::addColumn<QStringList>("lists");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<int>>("served");
    // The devices that the version's type left out, which the results tell as not started.
    QTest::addColumn<QList<int>>("leftOut");
    QTest::addRow("find --csv list, firmware below 1-4-10.00: the adapter is of another type")
        << QStringList{"--csv"} << QStringList{"--firmware-below", "1-4-10.00"} << QList<int>{0}
        << QList<int>{2};
    QTest::addRow("find --json list, by type")
        << QStringList{"--json"} << QStringList{"--type", "LAN adapter"} << QList<int>{2}
        << QList<int>{};
    QTest::addRow("two lists, each read") << QStringList{"10.77.0.2\n", "# the hall\n10.77.0.4\n"}
                                          << QStringList{} << QList<int>{0, 2} << QList<int>{};
    QTest::addRow("a search, by type") << QStringList{} << QStringList{"--type", "boiler probe"}
                                       << QList<int>{0, 1} << QList<int>{};
    QTest::addRow("a search, every device")
        << QStringList{} << QStringList{"--all"} << QList<int>{0, 1, 2} << QList<int>{};
    QTest::addRow("a search, a version of type 2: no device of type 1, however old")
        << QStringList{} << QStringList{"--firmware-below", "2-6-1.03"} << QList<int>{2}
        << QList<int>{0, 1};
    QTest::addRow("a search, a known type that no device has: nothing, exit code 0")
        << QStringList{} << QStringList{"--type", "Kv108"} << QList<int>{} << QList<int>{};
}

void tst_Cli::uploadSelected()
{
    QFETCH(QStringList, lists);
    QFETCH(QStringList, options);
    QFETCH(QList<int>, served);
    QFETCH(QList<int>, leftOut);
    REQUIRE_ISOLATED_NETWORK();
    TSimDevice older = Described("older");
    older.subtype = 8;
    older.minor = 9;
    TSimDevice newer = older;
    newer.minor = 10;
    TSimDevice adapter = Described("adapter");
    adapter.type = 2;
    adapter.major = 6;
    adapter.minor = 1;
    adapter.build = 2;
    QVERIFY(StartBed({older, newer, adapter}));
    SKIP_WITHOUT_TFTPD();
    for (int i = 0; i < 3; ++i) {
        const QString problem = StartTftpServer(i);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    QStringList arguments{"upload-fw"};
    for (int n = 0; n < lists.size(); ++n) {
        QByteArray text = lists.at(n).toUtf8();
        if (lists.at(n).startsWith("--")) {
            const TRun find = Run({"find", lists.at(n)});
            COMPARE_EXIT_CODE(find, 0);
            text = (find.Out.join('\n') + '\n').toUtf8();
        }
        arguments << "--from" << WorkFile(QStringLiteral("devices%1.txt").arg(n), text);
    }
    const QString image = WorkFile("image.rom", RandomBytes(2000));
    const TRun run = Run(arguments << options << "--json" << image);
    COMPARE_EXIT_CODE(run, 0);
    for (int i = 0; i < 3; ++i) {
        const bool uploaded = QFileInfo::exists(QDir(m_servers->Served(i)).filePath("X5"));
        QVERIFY2(uploaded == served.contains(i), qPrintable(Printed(run)));
    }
    QStringList notStarted;
    for (const QJsonValue& result : QJsonDocument::fromJson(run.Out.join('\n').toUtf8()).array()) {
        if (result["outcome"].toString() == "not_started") {
            notStarted.append(result["ip"].toString());
            QVERIFY2(result["message"].toString().startsWith("Left out: its firmware "),
                     qPrintable(result["message"].toString()));
        }
    }
    QStringList expected;
    for (const int i : leftOut)
        expected.append(m_bed->device(i).ip);
    QCOMPARE(notStarted, expected);
    if (served.isEmpty())
        QVERIFY2(run.Err.last().startsWith("No device to serve: none of the 3 devices found is "),
                 qPrintable(Printed(run)));
    QVERIFY2(run.Err.filter(QRegularExpression("^\\d+ devices? left out: ")).size() ==
                 (leftOut.isEmpty() ? 0 : 1),
             qPrintable(Printed(run)));
}

void tst_Cli::uploadJsonStopsAfterFailures()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed(QList<TSimDevice>(10)));
    SKIP_WITHOUT_TFTPD();
    // Devices 2, 4 and 6 have no TFTP server: their transfers fail.
    const QList<int> failing{2, 4, 6};
    QByteArray list = "# the hall\n";
    // The servers are numbered in the order they were started.
    QHash<int, int> serverOf;
    for (int i = 0; i < 10; ++i) {
        if (!failing.contains(i)) {
            const QString problem = StartTftpServer(i);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            serverOf.insert(i, int(serverOf.size()));
        }
        list += m_bed->device(i).ip.toUtf8() + '\n';
    }
    const QByteArray contents = RandomBytes(3000);
    const QString image = WorkFile("image.rom", contents);
    QFile::remove(m_work.filePath("data/KorvoLoggers/Dovrel/history.jsonl"));
    const TRun run = Run({"upload-fw", "--from", WorkFile("hall.txt", list), "--jobs", "1",
                          "--max-fail", "2", "--json", image});
    COMPARE_EXIT_CODE(run, 1);
    QJsonParseError error;
    const QJsonArray results = QJsonDocument::fromJson(run.Out.join('\n').toUtf8(), &error).array();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(run.Out.join('\n')));
    QCOMPARE(results.size(), 10);
    const QString sha256 = QCryptographicHash::hash(contents, QCryptographicHash::Sha256).toHex();
    const QRegularExpression isoWithOffset(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d([+-]\\d\\d:\\d\\d|Z)$");
    const QStringList outcomes{"ok",          "ok",          "failed",      "ok",
                               "failed",      "not_started", "not_started", "not_started",
                               "not_started", "not_started"};
    for (int i = 0; i < 10; ++i) {
        const QJsonObject result = results.at(i).toObject();
        QCOMPARE(result.keys(), QStringList({"file", "ip", "mac", "message", "old_ip", "operation",
                                             "outcome", "seconds", "sha256", "started"}));
        QCOMPARE(result["ip"].toString(), m_bed->device(i).ip);
        QCOMPARE(result["operation"].toString(), QStringLiteral("upload-fw"));
        QCOMPARE(result["file"].toString(), image);
        QCOMPARE(result["sha256"].toString(), sha256);
        QCOMPARE(result["outcome"].toString(), outcomes.at(i));
        const bool started = outcomes.at(i) != "not_started";
        // Listed by its address alone, a started device was asked for its MAC before the transfer.
        QCOMPARE(result["mac"].toString(), started ? m_bed->device(i).mac : QString());
        QCOMPARE(result["started"].isNull(), !started);
        QCOMPARE(result["seconds"].isDouble(), started);
        if (started)
            QVERIFY2(isoWithOffset.match(result["started"].toString()).hasMatch(),
                     qPrintable(result["started"].toString()));
        if (outcomes.at(i) == "ok")
            QCOMPARE(result["message"].toString(), QStringLiteral("Firmware upload successful."));
        if (outcomes.at(i) == "failed")
            QVERIFY2(result["message"].toString().startsWith("transfer failed: No answer from"),
                     qPrintable(result["message"].toString()));
        if (serverOf.contains(i))
            QCOMPARE(QFileInfo::exists(QDir(m_servers->Served(serverOf[i])).filePath("X5")), i < 4);
    }
    // The report went to standard error, the summary with it.
    QVERIFY(run.Err.contains(m_bed->device(0).ip + ": Firmware upload successful."));
    QVERIFY(run.Err.last().startsWith(m_bed->device(9).ip + " "));
    QVERIFY(run.Err.last().endsWith(" not started"));
    // A device that was not started took no time.
    QVERIFY2(!run.Err.last().contains(QRegularExpression(QStringLiteral("\\d s "))),
             qPrintable(run.Err.last()));
    // The history holds what was started, each line with the program's version.
    const QList<QJsonObject> history = HistoryLines();
    QCOMPARE(history.size(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(history.at(i)["ip"].toString(), m_bed->device(i).ip);
        QCOMPARE(history.at(i)["outcome"].toString(), outcomes.at(i));
        QCOMPARE(history.at(i)["sha256"].toString(), sha256);
        QCOMPARE(history.at(i)["version"].toString(), QStringLiteral("version 1.1.00"));
    }
    const TRun one = Run({"history", "--json", "--ip", m_bed->device(2).ip});
    COMPARE_EXIT_CODE(one, 0);
    const QJsonArray lines = QJsonDocument::fromJson(one.Out.join('\n').toUtf8()).array();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.at(0)["outcome"].toString(), QStringLiteral("failed"));
    const TRun table = Run({"history", "--since", "2000-01-01"});
    COMPARE_EXIT_CODE(table, 0);
    QCOMPARE(table.Out.size(), 6);
    QVERIFY2(table.Out.first().startsWith("Time  "), qPrintable(table.Out.first()));
    QVERIFY2(
        table.Out.at(1).contains(QRegularExpression("  upload-fw  " + m_bed->device(0).ip + "  " +
                                                    m_bed->device(0).mac + " +image\\.rom +ok  ")),
        qPrintable(table.Out.at(1)));
    QCOMPARE(Run({"history", "--since", "2999-01-01"}).Out.size(), 1);
}

void tst_Cli::setIPPlan_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("outcomes");
    QTest::addRow("a failed line does not stop the others")
        << QStringList{} << QStringList{"ok", "failed", "ok"};
    QTest::addRow("--max-fail 1: no line after the first failure")
        << QStringList{"--max-fail", "1"} << QStringList{"ok", "failed", "not_started"};
}

void tst_Cli::setIPPlan()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, outcomes);
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed({TSimDevice(), TSimDevice()}));
    const TSimDevice& first = m_bed->device(0);
    const TSimDevice& second = m_bed->device(1);
    // The middle line names a MAC that no device has: its wait fails.
    const QByteArray plan = "mac,new_ip,old_ip\n" + first.mac.toUtf8() + ",10.77.0.60," +
                            first.ip.toUtf8() + "\n02-00-00-99-99-99,10.77.0.61,\n" +
                            second.mac.toUtf8() + ",10.77.0.62," + second.ip.toUtf8() + "\n";
    const TRun run =
        Run(QStringList{"set-ip", "--plan", WorkFile("plan.csv", plan), "--json"} + options);
    COMPARE_EXIT_CODE(run, 1);
    const bool lastStarted = outcomes.at(2) == "ok";
    QCOMPARE(m_bed->addressesOf(0), QStringList{"10.77.0.60"});
    QCOMPARE(m_bed->addressesOf(1), QStringList{lastStarted ? "10.77.0.62" : second.ip});
    const QJsonArray results = QJsonDocument::fromJson(run.Out.join('\n').toUtf8()).array();
    QCOMPARE(results.size(), 3);
    const QStringList macs{first.mac, "02-00-00-99-99-99", second.mac};
    const QStringList ips{"10.77.0.60", "10.77.0.61", "10.77.0.62"};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject result = results.at(i).toObject();
        QCOMPARE(result["mac"].toString(), macs.at(i));
        QCOMPARE(result["ip"].toString(), ips.at(i));
        QCOMPARE(result["operation"].toString(), QStringLiteral("set-ip"));
        QVERIFY(result["file"].isNull());
        QVERIFY(result["sha256"].isNull());
        QCOMPARE(result["outcome"].toString(), outcomes.at(i));
    }
    QVERIFY2(results.at(0)["message"].toString().startsWith("The device answers at 10.77.0.60."),
             qPrintable(results.at(0)["message"].toString()));
    // The summary ends the report, on standard error with --json.
    QVERIFY2(run.Err.at(run.Err.size() - 4).startsWith("Device"), qPrintable(Printed(run)));
    QVERIFY(run.Err.at(run.Err.size() - 2).contains(" failed: "));
    QVERIFY2(run.Err.last().endsWith(lastStarted ? " ok" : " not started"),
             qPrintable(Printed(run)));
}

void tst_Cli::setIPPlanLineRefusedOnTheWay()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed({TSimDevice(), TSimDevice(), TSimDevice()}));
    QByteArray plan = "mac,new_ip,old_ip\n";
    for (int index = 0; index < 3; ++index)
        plan += m_bed->device(index).mac.toUtf8() + ",10.77.0.6" + QByteArray::number(index) + "," +
                m_bed->device(index).ip.toUtf8() + "\n";
    QProcess process;
    process.setWorkingDirectory(m_work.path());
    process.start(InProgram("dovrel-cli"),
                  {"set-ip", "--plan", WorkFile("plan.csv", plan), "--json"});
    // The first line's free-address test waits out two echo requests; meanwhile the second line's
    // address becomes one of this computer's, which the checks before the run could not know.
    QByteArray report;
    QTRY_VERIFY_WITH_TIMEOUT((report += process.readAllStandardError()).contains("Testing  IP..."),
                             10000);
    QCOMPARE(
        QProcess::execute("ip", {"addr", "add", "10.77.0.61/16", "dev", m_bed->adapterName(0)}), 0);
    QVERIFY(process.waitForFinished(60000));
    report += process.readAllStandardError();
    QCOMPARE(process.exitCode(), 1);
    const QJsonArray results = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    QCOMPARE(results.size(), 3);
    QCOMPARE(results.at(0)["outcome"].toString(), QStringLiteral("ok"));
    QCOMPARE(results.at(1)["outcome"].toString(), QStringLiteral("failed"));
    QCOMPARE(results.at(1)["message"].toString(),
             QStringLiteral("10.77.0.61 is an address of this computer: no device can take it."));
    QCOMPARE(results.at(2)["outcome"].toString(), QStringLiteral("ok"));
    QCOMPARE(m_bed->addressesOf(1), QStringList{m_bed->device(1).ip});
    QCOMPARE(m_bed->addressesOf(2), QStringList{"10.77.0.62"});
    const QList<QJsonObject> history = HistoryLines();
    QVERIFY(history.size() >= 3);
    for (int index = 0; index < 3; ++index)
        QCOMPARE(history.at(history.size() - 3 + index)["mac"].toString(),
                 m_bed->device(index).mac);
    QVERIFY2(report.contains("10.77.0.61 is an address of this computer"), report.constData());
}

void tst_Cli::buildJson_data()
{
    QTest::addColumn<bool>("writableHistory");
    QTest::addRow("history written") << true;
    QTest::addRow("history cannot be written, the build goes on") << false;
}

// A build has no device, so address and MAC are null in its result, while the file and its hash
// are filled in. The second row shows that the history is secondary: when it cannot be written,
// the build still ends with 0, and a single line on standard error mentions it.
void tst_Cli::buildJson()
{
    QFETCH(bool, writableHistory);
    QVERIFY(QDir().mkpath(InProgram("pages")));
    QVERIFY(QDir(InProgram("cob")).removeRecursively());
    QFile::remove(InProgram("web2cob.exe"));
    QVERIFY(QFile::copy(QStringLiteral(TEST_PROCESS_OUTPUT), InProgram("web2cob.exe")));
    const QString made = InProgram("cob/pages/pages_WEB1_01.cob");
    qputenv("DOVREL_HELPER_ACTIONS", "out:converted output");
    // A data folder below a plain file can be made by nobody.
    const QString plain = WorkFile("plain", "");
    if (!writableHistory)
        qputenv("XDG_DATA_HOME", (plain + "/data").toUtf8());
    // Counted beforehand because the history already holds lines of earlier tests and rows. The
    // run must add one line, or none when its data folder was pointed elsewhere.
    const int before = HistoryLines().size();
    const TRun run = Run({"build", "--source", "pages", "--json"}, m_program.path());
    // Both variables are restored before the first check, so that a check that fails and leaves
    // the function does not leave them changed for what runs next.
    qputenv("XDG_DATA_HOME", m_work.filePath("data").toUtf8());
    qunsetenv("DOVREL_HELPER_ACTIONS");
    COMPARE_EXIT_CODE(run, 0);
    const QJsonArray results = QJsonDocument::fromJson(run.Out.join('\n').toUtf8()).array();
    QCOMPARE(results.size(), 1);
    const QJsonObject result = results.at(0).toObject();
    QVERIFY(result["ip"].isNull());
    QVERIFY(result["mac"].isNull());
    QCOMPARE(result["operation"].toString(), QStringLiteral("build"));
    QCOMPARE(result["file"].toString(), QDir::toNativeSeparators(made));
    QCOMPARE(result["sha256"].toString(),
             QString(QCryptographicHash::hash("", QCryptographicHash::Sha256).toHex()));
    QCOMPARE(result["outcome"].toString(), QStringLiteral("ok"));
    QCOMPARE(result["message"].toString(), QStringLiteral("Web file created successful."));
    QVERIFY(run.Err.contains("converted"));
    QCOMPARE(HistoryLines().size(), before + (writableHistory ? 1 : 0));
    QCOMPARE(run.Err.filter("history").size(), writableHistory ? 0 : 1);
}

// Makes a program with a QCoreApplication and no window system, so the tests run without a
// display. The moc file has to be included after the class because the class is declared in this
// source file and not in a header.
QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_cli.moc"
