#include "device/uDeviceTable.h"
#include "settings/uApplicationSpecifical.h"
#include "support/NetIsolation.h"
#include "support/TDeviceBed.h"
#include "support/ui/ListRows.h"
#include "support/ui/TFakeDialogs.h"
#include "ui/uXFindDevice.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// The client's ephemeral ports while flooded: few enough that the flood reaches every socket
// the search opens, the discovery's and each query round's.
const int FirstPort = 40000;
const int LastPort = 40009;

TSimDevice Device(int minor, int build, int subtype, const QByteArray& description)
{
    TSimDevice device;
    device.minor = minor;
    device.build = build;
    device.subtype = subtype;
    device.description = description;
    return device;
}

TSimDevice Silent()
{
    TSimDevice device;
    device.f6.silent = device.e4.silent = device.e6.silent = true;
    return device;
}

} // namespace

Q_DECLARE_METATYPE(TReplyFault)

// The search among devices that misbehave and a host that floods the program: each row shows
// only what its own device said, and the search ends.
class tst_Floods : public TWindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void floodedSearch_data();
    void floodedSearch();
    void faultyDevice_data();
    void faultyDevice();

private:
    // No settings file: the type names keep their defaults.
    QString SettingsPath() const { return SettingsFilePath(m_programFolder.path() + '/'); }

    QTemporaryDir m_programFolder;
    std::unique_ptr<TDeviceBed> m_bed;
};

void tst_Floods::init()
{
    StartWindowTest();
    m_bed = std::make_unique<TDeviceBed>(TDeviceBed::TMode::Bridged);
}

void tst_Floods::cleanup()
{
    m_bed.reset();
    EndWindowTest();
}

void tst_Floods::floodedSearch_data()
{
    QTest::addColumn<int>("durationMs");
    QTest::addColumn<uint>("seed");
    QTest::addColumn<bool>("lastSearchFlooded");
    QTest::addRow("a flood that ends while the first search runs") << 600 << 1u << false;
    QTest::addRow("a flood through discovery and both query rounds") << 4000 << 2u << true;
}

void tst_Floods::floodedSearch()
{
    QFETCH(int, durationMs);
    QFETCH(uint, seed);
    QFETCH(bool, lastSearchFlooded);
    REQUIRE_ISOLATED_NETWORK();
    m_bed->addDevice(Device(5, 3, 8, "one"));
    m_bed->addDevice(Device(4, 99, 1, "two"));
    m_bed->addDevice(Device(5, 0, 0, "three"));
    m_bed->addDevice(Silent()); // the flood host: its namespace, and no device answering there
    QVERIFY2(m_bed->start(), qPrintable(m_bed->error()));
    QCOMPARE(
        QProcess::execute(
            QStringLiteral("ip"),
            {"netns", "exec", m_bed->clientNamespace(), "sysctl", "-qw",
             QStringLiteral("net.ipv4.ip_local_port_range=%1 %2").arg(FirstPort).arg(LastPort)}),
        0);
    const QString floodIP = m_bed->device(3).ip;
    QProcess flood;
    flood.start(QStringLiteral("ip"),
                {"netns", "exec", m_bed->namespaceOf(3), QStringLiteral(UDP_FLOOD),
                 m_bed->clientIP(), QString::number(FirstPort), QString::number(LastPort),
                 QString::number(durationMs), QString::number(seed)});
    QVERIFY2(flood.waitForReadyRead(10000), qPrintable(flood.readAllStandardError()));

    // The first search's rows show while the window pauses before the second.
    bool floodListed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (const auto* found = qobject_cast<TfFindDevice*>(widget)) {
                for (const QStringList& row : ListRows(*found))
                    floodListed = floodListed || row.at(0) == floodIP;
            }
        }
    });
    watch.start(10);
    QElapsedTimer clock;
    clock.start();
    auto window = std::make_unique<TfFindDevice>(SettingsPath(), m_programFolder.path());
    window->show();
    watch.stop();
    // A guard against a search without end, far above its bounds: the flood's length, then the
    // last 200 ms discovery wait and two query rounds of 200 ms, for each of the two searches.
    QVERIFY2(clock.elapsed() < durationMs + 20000, "the search did not end");

    const QList<QStringList> expected = {
        {m_bed->device(0).ip, m_bed->device(0).mac, "1-4-5.03", "Kv101", "one"},
        {m_bed->device(1).ip, m_bed->device(1).mac, "1-4-4.99", "Kv104", "two"},
        {m_bed->device(2).ip, m_bed->device(2).mac, "1-4-5.00", "Kv100", "three"},
    };
    const QList<QStringList> rows = SortedRows(*window);
    QList<QStringList> deviceRows;
    QList<QStringList> floodRows;
    for (const QStringList& row : rows)
        (row.at(0) == floodIP ? floodRows : deviceRows).append(row);
    QCOMPARE(deviceRows, expected);
    if (!lastSearchFlooded) {
        // The flood's rows of the first search are gone with the second.
        QCOMPARE(rows.size(), deviceRows.size());
        QVERIFY2(floodListed, "the flood never reached the first search");
    } else {
        QVERIFY2(!floodRows.isEmpty(), "the flood never reached the discovery");
        // Only a full table ends a discovery that never waits 200 ms in vain.
        QCOMPARE(rows.size(), TDeviceTable::Capacity);
        QVERIFY2(std::any_of(floodRows.begin(), floodRows.end(),
                             [](const QStringList& row) { return row.at(2) != "N/A"; }),
                 "the flood never reached a query round");
    }
    // The searches handled events meanwhile, the flood's end among them.
    QVERIFY(flood.state() == QProcess::NotRunning || flood.waitForFinished(durationMs + 10000));
    QCOMPARE(flood.exitCode(), 0);
}

void tst_Floods::faultyDevice_data()
{
    QTest::addColumn<TReplyFault>("f6");
    QTest::addColumn<TReplyFault>("query");
    QTest::addColumn<bool>("mimic");
    QTest::addColumn<QStringList>("shown"); // firmware, type, description of the faulty device
    const TReplyFault normal;
    TReplyFault twice;
    twice.count = 2;
    TReplyFault late;
    late.delayMs = 300;
    TReplyFault twiceInTime;
    twiceInTime.count = 2;
    twiceInTime.delayMs = 120;
    const QStringList own{"1-4-5.00", "Kv100", "alpha"};
    QTest::addRow("every query answered twice") << normal << twice << false << own;
    QTest::addRow("every query answered twice, late but in time")
        << normal << twiceInTime << false << own;
    QTest::addRow("every query answered too late")
        << normal << late << false << QStringList{"N/A", "N/A", "N/A"};
    QTest::addRow("discovery and queries answered twice: one whole row")
        << twice << twice << false << own;
    QTest::addRow("another device's reply bytes")
        << normal << normal << true << QStringList{"1-4-4.99", "Kv104", "beta"};
}

void tst_Floods::faultyDevice()
{
    QFETCH(TReplyFault, f6);
    QFETCH(TReplyFault, query);
    QFETCH(bool, mimic);
    QFETCH(QStringList, shown);
    REQUIRE_ISOLATED_NETWORK();
    TSimDevice faulty = Device(5, 0, 0, "alpha");
    const TSimDevice beta = Device(4, 99, 1, "beta");
    if (mimic) {
        faulty = beta;
        faulty.mac = QStringLiteral("02-00-00-00-00-03"); // beta's, as the bed fills it in
    }
    faulty.f6 = f6;
    faulty.e4 = faulty.e6 = query;
    m_bed->addDevice(faulty);
    m_bed->addDevice(beta);
    m_bed->addDevice(Device(5, 0, 0, "gamma"));
    QVERIFY2(m_bed->start(), qPrintable(m_bed->error()));
    QCOMPARE(m_bed->device(1).mac, QStringLiteral("02-00-00-00-00-03"));

    auto window = std::make_unique<TfFindDevice>(SettingsPath(), m_programFolder.path());
    window->show();

    const QStringList faultyRow = QStringList{m_bed->device(0).ip, m_bed->device(0).mac} + shown;
    QList<QStringList> expected{
        {m_bed->device(1).ip, m_bed->device(1).mac, "1-4-4.99", "Kv104", "beta"},
        {m_bed->device(2).ip, m_bed->device(2).mac, "1-4-5.00", "Kv100", "gamma"},
    };
    expected.append(faultyRow);
    std::sort(expected.begin(), expected.end());
    QCOMPARE(SortedRows(*window), expected);
}

QTEST_MAIN(tst_Floods)
#include "tst_floods.moc"
