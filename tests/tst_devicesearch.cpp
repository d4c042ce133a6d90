// The device search job without a window: the rows, notes and failures that every front end shows,
// from the devices of the namespace bed.
#include "device/uDeviceSearchJob.h"
#include "device/uSearchTargets.h"
#include "support/NetIsolation.h"
#include "support/TDeviceBed.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// How the bed is built around its devices.
enum class TSetup
{
    OneAdapter,
    // Without an adapter but loopback.
    NoAdapter,
    // A router to RoutedNetwork beyond the client's segment.
    Router,
    // A second adapter on segment 1 that cannot send.
    FailingAdapter,
    // Every adapter unable to send.
    NoAdapterSends,
    // A second adapter on segment 1, whose sockets the system will not pin to it.
    UnpinnedAdapter
};

const QString Firewall = QStringLiteral(
    "Devices answer to UDP port 30718 of this computer, so a firewall must let those replies in.");
const QString NotPermitted = QStringLiteral("Socket Error # 1: Operation not permitted");

TSimDevice Device(const QString& ip, const QByteArray& description, int replyDelayMs = 0)
{
    TSimDevice device;
    device.ip = ip;
    device.description = description;
    device.f6.delayMs = replyDelayMs;
    return device;
}

TSimDevice Device(int type, int minor, int build, int subtype, const QByteArray& description,
                  int replyDelayMs)
{
    TSimDevice device = Device(QString(), description, replyDelayMs);
    device.type = type;
    device.minor = minor;
    device.build = build;
    device.subtype = subtype;
    return device;
}

QString Fields(const TXPortdef& entry)
{
    return QStringList{entry.IP, entry.MAC, entry.Firmware, entry.DeviceType, entry.Description}
        .join(QLatin1Char(' '));
}

QStringList Rows(const TDeviceSearchResult& result)
{
    QStringList rows;
    for (const TSearchedDevice& device : result.Devices)
        rows.append(Fields(device.Entry));
    return rows;
}

} // namespace

Q_DECLARE_METATYPE(TSetup)
Q_DECLARE_METATYPE(TSimDevice)

class tst_DeviceSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void search_data();
    void search();
    void typeNamesOfTheJobsCreation();
    void stopRequested_data();
    void stopRequested();
    void runsOnAnotherThread();

private:
    bool StartBed(TSetup setup, const QList<TSimDevice>& devices);
    // The bed's names in place of {ipN}, {macN} (of device N) and {adapterN}.
    QString Filled(QString text) const;
    QStringList Filled(QStringList texts) const;
    // Every adapter, with the unpinned one's index changed to one that names no interface.
    QList<TAdapter> UnpinnedAdapters() const;
    QString SettingsPath() const { return m_folder.filePath(QStringLiteral("dvl.ini")); }

    QTemporaryDir m_folder;
    std::unique_ptr<TDeviceBed> m_bed;
};

void tst_DeviceSearch::initTestCase()
{
    QVERIFY(m_folder.isValid());
}

void tst_DeviceSearch::cleanup()
{
    m_bed.reset();
    QFile::remove(SettingsPath());
}

bool tst_DeviceSearch::StartBed(TSetup setup, const QList<TSimDevice>& devices)
{
    m_bed = std::make_unique<TDeviceBed>(setup == TSetup::NoAdapter ? TDeviceBed::TMode::Loopback
                                                                    : TDeviceBed::TMode::Bridged);
    if (setup == TSetup::Router)
        m_bed->addRouter();
    if (setup == TSetup::FailingAdapter || setup == TSetup::UnpinnedAdapter)
        m_bed->addAdapter(1, OtherSegmentAdapter);
    if (!m_bed->start(devices))
        return false;
    if (setup == TSetup::FailingAdapter)
        return m_bed->blockSendingFrom(QStringLiteral("192.168.5.10"));
    if (setup == TSetup::NoAdapterSends)
        return m_bed->blockSendingFrom(m_bed->clientIP());
    return true;
}

QString tst_DeviceSearch::Filled(QString text) const
{
    static const QRegularExpression name(QStringLiteral("\\{(ip|mac|adapter)(\\d)\\}"));
    for (QRegularExpressionMatch match = name.match(text); match.hasMatch();
         match = name.match(text)) {
        const int index = match.captured(2).toInt();
        const QString kind = match.captured(1);
        text.replace(match.capturedStart(), match.capturedLength(),
                     kind == QLatin1String("adapter") ? m_bed->adapterName(index)
                     : kind == QLatin1String("ip")    ? m_bed->device(index).ip
                                                      : m_bed->device(index).mac);
    }
    return text;
}

QStringList tst_DeviceSearch::Filled(QStringList texts) const
{
    for (QString& text : texts)
        text = Filled(text);
    return texts;
}

QList<TAdapter> tst_DeviceSearch::UnpinnedAdapters() const
{
    QList<TAdapter> adapters = SearchAdapters();
    for (TAdapter& adapter : adapters) {
        if (adapter.Name == m_bed->adapterName(1))
            adapter.Index = 999999;
    }
    return adapters;
}

void tst_DeviceSearch::search_data()
{
    QTest::addColumn<TSetup>("setup");
    QTest::addColumn<QList<TSimDevice>>("devices");
    QTest::addColumn<QString>("targets");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("error");
    // Of each device found, in the order of the list: its fields, its notes, its warning mark.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QList<QStringList>>("notes");
    QTest::addColumn<QList<bool>>("warnings");
    QTest::addColumn<QStringList>("failures");
    QTest::addColumn<QStringList>("listNotes");
    QTest::addColumn<QStringList>("noDevice");

    const QString near = QStringLiteral("Found through adapter {adapter0} (10.77.0.1/16).");
    QTest::addRow("devices in the order of their replies, each with its fields")
        << TSetup::OneAdapter
        << QList<TSimDevice>{Device(1, 5, 3, 8, "newer", 80), Device(1, 4, 99, 1, "older", 0),
                             Device(4, 2, 0, 6, QByteArray(70, 'x'), 40)}
        << QString() << int(TDeviceSearchResult::Searched) << QString()
        << QStringList{"{ip1} {mac1} 1-4-4.99 Kv104 older",
                       "{ip2} {mac2} 4-4-2.00 Kv110 " + QString(65, QLatin1Char('x')),
                       "{ip0} {mac0} 1-4-5.03 Kv101 newer"}
        << QList<QStringList>{{near}, {near}, {near}} << QList<bool>{false, false, false}
        << QStringList() << QStringList() << QStringList();
    QTest::addRow("no device: what was searched, and where the replies come in")
        << TSetup::OneAdapter << QList<TSimDevice>() << QString()
        << int(TDeviceSearchResult::Searched) << QString() << QStringList() << QList<QStringList>()
        << QList<bool>() << QStringList() << QStringList()
        << QStringList{"No device answered through adapter {adapter0} (10.77.0.1/16).", Firewall};
    QTest::addRow("no adapter but loopback: nothing searched, and why")
        << TSetup::NoAdapter << QList<TSimDevice>() << QString()
        << int(TDeviceSearchResult::Searched) << QString() << QStringList() << QList<QStringList>()
        << QList<bool>() << QStringList() << QStringList()
        << QStringList{"No device was searched for: this computer has no network adapter that is "
                       "up, can broadcast and has an IPv4 address."};
    QTest::addRow("behind the router by its address; the single targets that did not answer")
        << TSetup::Router << QList<TSimDevice>{BehindRouter(Device(QString(), "far"), "10.2.0.20")}
        << "10.2.0.20 10.2.0.31 " + RouterAddress << int(TDeviceSearchResult::Searched) << QString()
        << QStringList{"10.2.0.20 {mac0} 1-4-5.00 Kv100 far"}
        << QList<QStringList>{{"Found by its address 10.2.0.20, through the router of adapter "
                               "{adapter0} (10.77.0.1/16)."}}
        << QList<bool>{false}
        << QStringList{"Nothing answered at 10.2.0.31, not even ICMP echo.",
                       RouterAddress + " answers ICMP echo but not the device port (UDP 30718): a "
                                       "computer there, or a firewall that stops the request or "
                                       "the reply."}
        << QStringList() << QStringList();
    const QString shared = QStringLiteral("2 devices answer at 10.77.0.50: give each an address "
                                          "of its own (Change IP address picks a device by its "
                                          "MAC)");
    QTest::addRow("two devices at one address: each row says so, the list once")
        << TSetup::OneAdapter
        << QList<TSimDevice>{Device("10.77.0.50", "first", 0), Device("10.77.0.50", "second", 40),
                             Device("10.77.0.9", "alone", 80)}
        << QString() << int(TDeviceSearchResult::Searched) << QString()
        << QStringList{"10.77.0.50 {mac0} N/A N/A N/A", "10.77.0.50 {mac1} N/A N/A N/A",
                       "10.77.0.9 {mac2} 1-4-5.00 Kv100 alone"}
        << QList<QStringList>{{shared, near}, {shared, near}, {near}}
        << QList<bool>{true, true, false} << QStringList() << QStringList{shared} << QStringList();
    QTest::addRow("an adapter that cannot send: among the failures, the other one searched")
        << TSetup::FailingAdapter
        << QList<TSimDevice>{Device("10.77.0.2", "near"),
                             OnOtherSegment(Device(QString(), "beside"), "192.168.5.20")}
        << QString() << int(TDeviceSearchResult::Searched) << QString()
        << QStringList{"10.77.0.2 {mac0} 1-4-5.00 Kv100 near"} << QList<QStringList>{{near}}
        << QList<bool>{false}
        << QStringList{"Could not send through adapter {adapter1} (192.168.5.10/24): " +
                       NotPermitted}
        << QStringList() << QStringList();
    const QString unpinned = QStringLiteral(
        "The system refused to pin the outgoing adapter {adapter1} (192.168.5.10/24): queries "
        "to 10.9.9.9 follow the routing table and may not reach it.");
    QTest::addRow("an adapter that would not be pinned: the note of a device outside its subnet")
        << TSetup::UnpinnedAdapter
        << QList<TSimDevice>{OnOtherSegment(Device(QString(), "stray"), "10.9.9.9")} << QString()
        << int(TDeviceSearchResult::Searched) << QString()
        << QStringList{"10.9.9.9 {mac0} N/A N/A N/A"}
        << QList<QStringList>{{"10.9.9.9 is outside the network of adapter {adapter1} "
                               "(192.168.5.10/24): give the device an address in that network "
                               "before uploading to it.",
                               unpinned}}
        << QList<bool>{true} << QStringList() << QStringList{unpinned} << QStringList();
    QTest::addRow("no adapter can send: the system's error, and nothing else")
        << TSetup::NoAdapterSends << QList<TSimDevice>{Device("10.77.0.2", "near")} << QString()
        << int(TDeviceSearchResult::Failed) << "Socket Error # 1\r\nOperation not permitted"
        << QStringList() << QList<QStringList>() << QList<bool>() << QStringList() << QStringList()
        << QStringList();
}

void tst_DeviceSearch::search()
{
    QFETCH(TSetup, setup);
    QFETCH(QList<TSimDevice>, devices);
    QFETCH(QString, targets);
    QFETCH(int, end);
    QFETCH(QString, error);
    QFETCH(QStringList, rows);
    QFETCH(QList<QStringList>, notes);
    QFETCH(QList<bool>, warnings);
    QFETCH(QStringList, failures);
    QFETCH(QStringList, listNotes);
    QFETCH(QStringList, noDevice);
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY2(StartBed(setup, devices), qPrintable(m_bed->error()));
    TDeviceSearchRequest request{TSearchScope{true, ParseTargetLine(targets)}, std::nullopt, {}};
    if (setup == TSetup::UnpinnedAdapter)
        request.Adapters = UnpinnedAdapters();

    const TDeviceSearchResult result = TDeviceSearchJob(SettingsPath()).Run(request);
    QCOMPARE(int(result.End), end);
    QCOMPARE(result.Error, error);
    QCOMPARE(Rows(result), Filled(rows));
    QCOMPARE(result.Devices.size(), notes.size());
    for (int n = 0; n < notes.size(); ++n) {
        QCOMPARE(result.Devices.at(n).Notes, Filled(notes.at(n)));
        QCOMPARE(result.Devices.at(n).Warning, warnings.at(n));
    }
    QCOMPARE(result.Failures, Filled(failures));
    QCOMPARE(result.Notes, Filled(listNotes));
    QCOMPARE(result.NoDevice, Filled(noDevice));
}

// The names of the settings file as it read when the job was made serve all its searches; a
// change shows in the next job's.
void tst_DeviceSearch::typeNamesOfTheJobsCreation()
{
    REQUIRE_ISOLATED_NETWORK();
    const auto writeNames = [this](const QByteArray& sensor100) {
        QFile file(SettingsPath());
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write("[GlobalTypes]\nSensor100=" + sensor100 + "\n") > 0;
    };
    QVERIFY(writeNames("Boiler sensor"));
    QVERIFY2(StartBed(TSetup::OneAdapter, {Device("10.77.0.2", "near")}),
             qPrintable(m_bed->error()));
    const TDeviceSearchJob job(SettingsPath());
    const QStringList boiler{"10.77.0.2 {mac0} 1-4-5.00 Boiler sensor near"};
    QCOMPARE(Rows(job.Run({})), Filled(boiler));
    QVERIFY(writeNames("Heat meter"));
    QCOMPARE(Rows(job.Run({})), Filled(boiler));
    QCOMPARE(Rows(TDeviceSearchJob(SettingsPath()).Run({})),
             Filled(QStringList{"10.77.0.2 {mac0} 1-4-5.00 Heat meter near"}));
}

void tst_DeviceSearch::stopRequested_data()
{
    QTest::addColumn<QString>("targets");
    // The number of times the search asks before the answer is yes; -1 for never.
    QTest::addColumn<int>("answeredNo");
    QTest::addColumn<int>("end");
    QTest::addRow("never: the search runs its course")
        << QString() << -1 << int(TDeviceSearchResult::Searched);
    QTest::addRow("before it starts") << QString() << 0 << int(TDeviceSearchResult::Stopped);
    // More times than the search has steps: only the collection of the replies asks so often.
    QTest::addRow("while the requests to a network go out")
        << "10.2.0.0/20" << 20 << int(TDeviceSearchResult::Stopped);
}

void tst_DeviceSearch::stopRequested()
{
    QFETCH(QString, targets);
    QFETCH(int, answeredNo);
    QFETCH(int, end);
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY2(StartBed(TSetup::OneAdapter, {Device("10.77.0.2", "near")}),
             qPrintable(m_bed->error()));
    int asked = 0;
    const TDeviceSearchRequest request{TSearchScope{true, ParseTargetLine(targets)}, std::nullopt,
                                       [&] { return answeredNo >= 0 && asked++ >= answeredNo; }};
    const TDeviceSearchResult result = TDeviceSearchJob(SettingsPath()).Run(request);
    QCOMPARE(int(result.End), end);
    const QStringList found{"10.77.0.2 {mac0} 1-4-5.00 Kv100 near"};
    QCOMPARE(Rows(result), end == TDeviceSearchResult::Searched ? Filled(found) : QStringList());
    QVERIFY(result.Error.isEmpty());
}

// The job makes its sockets where it runs: on a thread other than the one that made it as well.
void tst_DeviceSearch::runsOnAnotherThread()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY2(StartBed(TSetup::OneAdapter, {Device("10.77.0.2", "near")}),
             qPrintable(m_bed->error()));
    const TDeviceSearchJob job(SettingsPath());
    TDeviceSearchResult result;
    std::unique_ptr<QThread> thread(QThread::create([&] { result = job.Run({}); }));
    thread->start();
    QVERIFY(thread->wait(10000));
    QCOMPARE(Rows(result), Filled(QStringList{"10.77.0.2 {mac0} 1-4-5.00 Kv100 near"}));
}

QTEST_APPLESS_MAIN(tst_DeviceSearch)
#include "tst_devicesearch.moc"
