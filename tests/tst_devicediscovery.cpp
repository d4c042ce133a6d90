#include "device/uAdapterPorts.h"
#include "device/uAdapters.h"
#include "device/uDeviceDiscovery.h"
#include "device/uDeviceReplies.h"
#include "support/NetIsolation.h"
#include "support/TDeviceBed.h"
#include "support/TNftCounters.h"

#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// What a row shows of one device.
using TRow = QStringList;

// Devices of each kind of query: newer firmware, whose description comes with the type and
// version reply's request, and older firmware, which asks for it apart.
const QList<TSimDevice> Devices{
    Device(1, 4, 5, 3, 0, "hall north"),  Device(1, 4, 4, 12, 1, "hall south"),
    Device(4, 4, 2, 0, 7, "boiler"),      Device(4, 4, 1, 7, 5, "chimney"),
    Device(2, 6, 1, 2, 0, "cabinet"),     Device(3, 1, 0, 5, 0, "logger east"),
    Device(5, 2, 3, 4, 0, "logger west"), Device(1, 4, 6, 0, 8, "greenhouse"),
};

// The rows of one search through every adapter, by MAC.
QList<TRow> Search()
{
    TAdapterPorts ports(SearchAdapters());
    const std::optional<TSearchOutcome> outcome = SearchDevices(ports, TTypeNames());
    QList<TRow> rows;
    for (const TXPortdef& entry : outcome->Devices)
        rows.append({entry.MAC, entry.IP, entry.Firmware, entry.DeviceType, entry.Description});
    std::sort(rows.begin(), rows.end());
    return rows;
}

QString RowsText(const QList<TRow>& rows)
{
    QStringList lines;
    for (const TRow& row : rows)
        lines.append(row.join(QLatin1String(", ")));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// The search's requests over the bed's bridge, which may drop datagrams, and the tries that go
// out again within each reply wait.
class tst_DeviceDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void triesDue_data();
    void triesDue();
    void nextTry_data();
    void nextTry();
    void lossySearchListsEveryDevice();
    void quietSearchAsksOnlyWhatDevicesNeed();

private:
    bool StartBed();

    std::unique_ptr<TDeviceBed> m_bed;
};

void tst_DeviceDiscovery::triesDue_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<int>("due");
    QTest::addRow("the first at once") << qint64(0) << 1;
    QTest::addRow("no second before its interval") << qint64(34) << 1;
    QTest::addRow("the second after one interval") << qint64(35) << 2;
    QTest::addRow("the last after four") << qint64(140) << 5;
    QTest::addRow("no more once all are due") << qint64(199) << 5;
}

void tst_DeviceDiscovery::triesDue()
{
    QFETCH(qint64, ms);
    QFETCH(int, due);
    QCOMPARE(TRequestTries().DueBy(ms), due);
}

void tst_DeviceDiscovery::nextTry_data()
{
    QTest::addColumn<int>("sent");
    QTest::addColumn<qint64>("atMs"); // -1: none
    QTest::addRow("after the first, one interval on") << 1 << qint64(35);
    QTest::addRow("the last leaves 60 ms of the 200 ms wait for its answer") << 4 << qint64(140);
    QTest::addRow("none after the last") << 5 << qint64(-1);
}

void tst_DeviceDiscovery::nextTry()
{
    QFETCH(int, sent);
    QFETCH(qint64, atMs);
    QCOMPARE(TRequestTries().NextAtMs(sent).value_or(-1), atMs);
}

bool tst_DeviceDiscovery::StartBed()
{
    m_bed = std::make_unique<TDeviceBed>();
    return m_bed->start(Devices);
}

// One device in twenty of a link losing 5 % each way would miss a request and its reply within
// the search's one try for each; with the tries every device is listed once, with its own fields.
void tst_DeviceDiscovery::lossySearchListsEveryDevice()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed());
    const QList<TRow> quiet = Search();
    QCOMPARE(quiet.size(), Devices.size());
    for (const TRow& row : quiet)
        QVERIFY2(!row.contains(NotAvailable), qPrintable(RowsText(quiet)));
    QVERIFY2(m_bed->setLoss(5), qPrintable(m_bed->error()));

    const QList<TRow> lossy = Search();

    QVERIFY2(lossy == quiet, qPrintable(QStringLiteral("without loss:\n%1\nat 5 % loss:\n%2")
                                            .arg(RowsText(quiet), RowsText(lossy))));
}

// Without loss each device hears the discovery request once for each try, and each query once:
// only a device that has not answered is asked again. A device held up by a busy machine past a
// try's interval is asked again all the same, so one of three searches must show it so.
void tst_DeviceDiscovery::quietSearchAsksOnlyWhatDevicesNeed()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed());
    const QStringList requests{QStringLiteral("udp dport 30718 @th,64,32 0xf6 counter"),
                               QStringLiteral("udp dport 30718 @th,64,32 0xe4 counter"),
                               QStringLiteral("udp dport 30718 @th,64,32 0xe6 counter")};
    QList<QList<int>> needed;
    for (const TSimDevice& device : Devices) {
        const bool newer = CheckFlashMap(QStringLiteral("%1-%2-%3.%4")
                                             .arg(device.type)
                                             .arg(device.major)
                                             .arg(device.minor)
                                             .arg(device.build, 2, 10, QLatin1Char('0')));
        needed.append({TRequestTries().Tries, newer ? 2 : 1, newer ? 0 : 1});
    }
    QList<QList<int>> asked;
    for (int search = 0; search < 3 && asked != needed; ++search) {
        std::vector<TNftCounters> counters(size_t(Devices.size()));
        for (int i = 0; i < Devices.size(); ++i)
            QVERIFY2(
                counters[size_t(i)].Start(m_bed->namespaceOf(i), QStringLiteral("input"), requests),
                qPrintable(counters[size_t(i)].Problem()));
        QCOMPARE(Search().size(), Devices.size());
        asked.clear();
        for (TNftCounters& counter : counters)
            asked.append(counter.Counts());
    }
    QCOMPARE(asked, needed);
}

QTEST_GUILESS_MAIN(tst_DeviceDiscovery)
#include "tst_devicediscovery.moc"
