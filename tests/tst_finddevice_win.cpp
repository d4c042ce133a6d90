// The find-device window of the Windows build against the device bed that the test run made
// outside this program (the Wine run does, in its namespace): the rows of the bed's devices, the
// adapter they were found through, and the note on the device outside the adapter's network where
// the system refuses to pin the outgoing adapter, as Wine does.
#include "settings/uApplicationSpecifical.h"
#include "support/NetIsolation.h"
#include "support/TOutsideBed.h"
#include "support/ui/ListRows.h"
#include "support/ui/TFakeDialogs.h"
#include "ui/uXFindDevice.h"
#include "util/uSocketPlatform.h"

#include <QHostAddress>
#include <QMap>
#include <QNetworkInterface>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <memory>

namespace {

using TRows = QList<QStringList>;

// The default names of the types that the bed's devices play (type code, subtype).
const QMap<QPair<int, int>, QString> TypeNames{
    {{1, 0}, "Kv100"}, {{2, 0}, "LAN adapter"}, {{4, 7}, "Kv108"}};

// A device outside the adapter's network answers the broadcast; only its queries may miss it.
bool InNetwork(const TDeviceConfig& device, const QString& adapter)
{
    return device.ip.isInSubnet(QHostAddress::parseSubnet(adapter));
}

// The row of a device whose queries it answered, or of one that only answered the search.
QStringList Row(const TDeviceConfig& device, bool queried)
{
    if (!queried)
        return {device.ip.toString(), MacText(device.mac), "N/A", "N/A", "N/A"};
    const QString firmware = QStringLiteral("%1-%2-%3.%4")
                                 .arg(device.type)
                                 .arg(device.major)
                                 .arg(device.minor)
                                 .arg(device.build, 2, 10, QLatin1Char('0'));
    return {device.ip.toString(), MacText(device.mac), firmware,
            TypeNames.value({device.type, device.subtype}, "(no name in the test's table)"),
            QString::fromLatin1(device.description)};
}

// Whether this system refuses to pin a socket's datagrams to the adapter with that address, as
// the search asks; where it does, queries to a device outside the adapter's network follow the
// routing table, and the bed's has no route to that network.
bool PinRefused(const QString& adapter)
{
    const QHostAddress address(adapter.section(QLatin1Char('/'), 0, 0));
    for (const QNetworkInterface& link : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : link.addressEntries()) {
            if (entry.ip() != address)
                continue;
            QUdpSocket socket;
            socket.bind(address, 0);
            return !SocketPlatform::SetOutgoingInterface(socket.socketDescriptor(), link.index());
        }
    }
    return false;
}

} // namespace

class tst_FindDeviceWin : public TWindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rowsOfTheBed();
    void adapterInEveryToolTip();

private:
    std::unique_ptr<TfFindDevice> OpenWindow();

    TOutsideBed m_bed;
    QTemporaryDir m_programFolder;
    bool m_pinRefused = false;
};

void tst_FindDeviceWin::initTestCase()
{
    QVERIFY(m_programFolder.isValid());
    if (m_bed.Given() && m_bed.Problem().isEmpty())
        m_pinRefused = PinRefused(m_bed.AdapterAddress());
}

void tst_FindDeviceWin::init()
{
    StartWindowTest();
}

void tst_FindDeviceWin::cleanup()
{
    EndWindowTest();
}

std::unique_ptr<TfFindDevice> tst_FindDeviceWin::OpenWindow()
{
    auto window = std::make_unique<TfFindDevice>(
        SettingsFilePath(m_programFolder.path() + QLatin1Char('/')), m_programFolder.path());
    window->show();
    return window;
}

void tst_FindDeviceWin::rowsOfTheBed()
{
    REQUIRE_OUTSIDE_BED(m_bed);
    REQUIRE_ISOLATED_NETWORK();
    TRows expected;
    for (const TDeviceConfig& device : m_bed.Devices())
        expected.append(Row(device, !m_pinRefused || InNetwork(device, m_bed.AdapterAddress())));
    std::sort(expected.begin(), expected.end());
    auto window = OpenWindow();
    QCOMPARE(SortedRows(*window), expected);
    // The description of code page 1252 characters, as the operator reads it.
    QVERIFY(std::any_of(expected.cbegin(), expected.cend(), [](const QStringList& row) {
        return row.last() == QStringLiteral(u"K\u00fchlraum S\u00fcd");
    }));
}

void tst_FindDeviceWin::adapterInEveryToolTip()
{
    REQUIRE_OUTSIDE_BED(m_bed);
    REQUIRE_ISOLATED_NETWORK();
    auto window = OpenWindow();
    const QString adapter = m_bed.AdapterName() + " (" + m_bed.AdapterAddress() + ")";
    QCOMPARE(window->ListView->rowCount(), m_bed.Devices().size());
    for (int row = 0; row < window->ListView->rowCount(); ++row) {
        const QString ip = window->ListView->item(row, 0)->text();
        const TDeviceConfig* device = m_bed.Device(ip);
        QVERIFY2(device, qPrintable(ip + " is not a device of the bed"));
        QString toolTip = "Found through adapter " + adapter + ".";
        if (!InNetwork(*device, m_bed.AdapterAddress())) {
            toolTip = ip + " is outside the network of adapter " + adapter +
                      ": give the device an address in that network before uploading to it.";
            if (m_pinRefused)
                toolTip += "\nThe system refused to pin the outgoing adapter " + adapter +
                           ": queries to " + ip + " follow the routing table and may not reach it.";
        }
        QCOMPARE(window->ListView->item(row, 4)->toolTip(), toolTip);
    }
}

QTEST_MAIN(tst_FindDeviceWin)
#include "tst_finddevice_win.moc"
