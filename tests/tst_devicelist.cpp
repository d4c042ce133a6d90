#include "device/uDeviceList.h"
#include "util/uCsv.h"
#include "util/uErrors.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// All entries share one MAC address, so the tests tell devices apart by their IP address.
TXPortdef Entry(const QString& ip, const QString& type, const QString& firmware,
                const QString& description = QStringLiteral("probe"))
{
    TXPortdef entry;
    entry.IP = ip;
    entry.MAC = QStringLiteral("02-00-00-00-00-01");
    entry.DeviceType = type;
    entry.Firmware = firmware;
    entry.Description = description;
    entry.ReplyHex = QStringLiteral("00");
    entry.Adapter.Name = QStringLiteral("eth1");
    return entry;
}

QStringList Addresses(const QList<TListedDevice>& devices)
{
    QStringList ips;
    for (const TListedDevice& device : devices)
        ips.append(device.IP);
    return ips;
}

// A device whose discovery reply was short and whose queries went unanswered.
TXPortdef Unknown(const QString& ip)
{
    TXPortdef entry = Entry(ip, NotAvailable, NotAvailable);
    entry.MAC = NotAvailable;
    return entry;
}

const QList<TXPortdef> Fleet = {Entry("10.0.0.1", "Boiler probe", "1-4-9.00"),
                                Entry("10.0.0.2", "Boiler probe", "1-4-10.00"),
                                Entry("10.0.0.3", "LAN adapter", "2-6-1.02"), Unknown("10.0.0.4")};

} // namespace

class tst_DeviceList : public QObject
{
    Q_OBJECT

private slots:
    void unknownsAreNull();
    void csvKeepsHostileDescriptions_data();
    void csvKeepsHostileDescriptions();
    void tabTextForSpreadsheets();
    void readsEachKind_data();
    void readsEachKind();
    void filters_data();
    void filters();
    void filterReports();
    void typeNames_data();
    void typeNames();
    void listedMACs_data();
    void listedMACs();
    void badLists_data();
    void badLists();
};

void tst_DeviceList::unknownsAreNull()
{
    const QJsonObject object = DevicesJson({Fleet.at(3)}).first().toObject();
    QVERIFY(object.value("mac").isNull());
    QVERIFY(object.value("type").isNull());
    QVERIFY(object.value("firmware").isNull());
    QCOMPARE(object.value("description").toString(), QStringLiteral("probe"));
    QCOMPARE(object.value("in_adapter_subnet").toBool(true), false);
    // The CSV has the same columns, an unknown as an empty field.
    const auto records = ParseCsv(DevicesCsv({Fleet.at(3)}));
    QVERIFY(records);
    QCOMPARE(records->at(0).Fields,
             QStringList({"ip", "mac", "firmware", "type", "description", "reply_hex", "adapter",
                          "adapter_address", "in_adapter_subnet", "found_by", "shared_address"}));
    QCOMPARE(records->at(1).Fields.at(1), QString());
    QCOMPARE(records->at(1).Fields.at(2), QString());
    QCOMPARE(records->at(1).Fields.at(8), QStringLiteral("false"));
}

void tst_DeviceList::csvKeepsHostileDescriptions_data()
{
    QTest::addColumn<QString>("description");
    QTest::addRow("comma") << "north, upper";
    QTest::addRow("quotes") << "the \"big\" one";
    QTest::addRow("line breaks") << "line\none\r\ntwo";
    QTest::addRow("zero byte") << QString("a") + QChar(0) + "b";
    // A quote that opens the field and blanks that end it: neither may be taken for CSV syntax or
    // trimmed.
    QTest::addRow("leading quote and blanks") << "\"  ";
}

void tst_DeviceList::csvKeepsHostileDescriptions()
{
    QFETCH(QString, description);
    // The second, plain entry shows whether the description before it ended where it should; a
    // quote left open would swallow it.
    const QList<TXPortdef> entries = {Entry("10.0.0.1", "T", "1-1-1.00", description),
                                      Entry("10.0.0.2", "T", "1-1-1.00")};
    const auto records = ParseCsv(DevicesCsv(entries));
    QVERIFY(records);
    // The header and the two devices, however many line breaks the description holds.
    QCOMPARE(records->size(), 3);
    QCOMPARE(records->at(1).Fields.at(4), description);
    QCOMPARE(records->at(2).Fields.at(0), QStringLiteral("10.0.0.2"));
    // And the list reads back as the devices it holds.
    QCOMPARE(Addresses(ParseDeviceList(DevicesCsv(entries).toUtf8(), "list.csv")),
             QStringList({"10.0.0.1", "10.0.0.2"}));
}

void tst_DeviceList::tabTextForSpreadsheets()
{
    // This text has five columns, fewer than the CSV, and headings of its own.
    QCOMPARE(DevicesTabText({Fleet.at(2)}),
             QStringLiteral("IP adress\tMAC adress\tFirmware\tType\tDescription\r\n"
                            "10.0.0.3\t02-00-00-00-00-01\t2-6-1.02\tLAN adapter\tprobe\r\n"));
}

void tst_DeviceList::readsEachKind_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("ips");
    QTest::addColumn<QStringList>("types");
    const QStringList all{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"};
    const QStringList types{"Boiler probe", "Boiler probe", "LAN adapter", ""};
    QTest::addRow("find --json") << QJsonDocument(DevicesJson(Fleet)).toJson() << all << types;
    QTest::addRow("find --json saved with a byte-order mark, as Windows editors save it")
        << QByteArray("\xEF\xBB\xBF") + QJsonDocument(DevicesJson(Fleet)).toJson() << all << types;
    QTest::addRow("find --json, compact")
        << QJsonDocument(DevicesJson(Fleet)).toJson(QJsonDocument::Compact) << all << types;
    QTest::addRow("find --csv") << DevicesCsv(Fleet).toUtf8() << all << types;
    QTest::addRow("CSV with a byte-order mark, LF and other columns")
        << QByteArray("\xEF\xBB\xBFname,IP,Type\nx,10.0.0.9,T\n") << QStringList{"10.0.0.9"}
        << QStringList{"T"};
    QTest::addRow("addresses with comments and blank lines")
        << QByteArray("# site A\n10.0.0.1\n\n  10.0.0.2   # the hall\r\n#10.0.0.3\n")
        << QStringList{"10.0.0.1", "10.0.0.2"} << QStringList{"", ""};
    QTest::addRow("CSV with semicolons, as a spreadsheet saves in some countries")
        << QByteArray("ip;mac;type\r\n10.0.0.7;02-00-00-00-00-07;Kv100\r\n")
        << QStringList{"10.0.0.7"} << QStringList{"Kv100"};
}

void tst_DeviceList::readsEachKind()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, ips);
    QFETCH(QStringList, types);
    QList<TListedDevice> devices;
    try {
        devices = ParseDeviceList(bytes, "list");
    } catch (const EDovrelError& error) {
        QFAIL(qPrintable("refused: " + error.text()));
    }
    QCOMPARE(Addresses(devices), ips);
    QStringList read;
    for (const TListedDevice& device : devices)
        read.append(device.Type);
    QCOMPARE(read, types);
}

void tst_DeviceList::filters_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("below");
    QTest::addColumn<QStringList>("ips");
    QTest::addColumn<QStringList>("leftOut");
    const QStringList none;
    QTest::addRow("no filter, each address once")
        << ""
        << "" << QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"} << none;
    QTest::addRow("type, letter case aside") << "boiler PROBE"
                                             << "" << QStringList{"10.0.0.1", "10.0.0.2"} << none;
    QTest::addRow("minor 9 is below minor 10, not as text; other and unknown types left out")
        << ""
        << "1-4-10.00" << QStringList{"10.0.0.1"} << QStringList{"10.0.0.3", "10.0.0.4"};
    QTest::addRow("below an older version: none")
        << ""
        << "1-4-9.00" << none << QStringList{"10.0.0.3", "10.0.0.4"};
    QTest::addRow("a version of another type selects no device of a lower type")
        << ""
        << "4-9-0.00" << none << QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"};
    QTest::addRow("build number, only the version's type")
        << ""
        << "2-6-1.03" << QStringList{"10.0.0.3"} << QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.4"};
    QTest::addRow("both filters") << "LAN adapter"
                                  << "2-9-0.00" << QStringList{"10.0.0.3"} << none;
    QTest::addRow("a type name with another type's version")
        << "Boiler probe"
        << "2-9-0.00" << none << QStringList{"10.0.0.1", "10.0.0.2"};
}

void tst_DeviceList::filters()
{
    QFETCH(QString, type);
    QFETCH(QString, below);
    QFETCH(QStringList, ips);
    QFETCH(QStringList, leftOut);
    TDeviceFilter filter;
    filter.Type = type;
    if (!below.isEmpty())
        filter.FirmwareBelow = ParseFirmwareVersion(below);
    QList<TListedDevice> devices;
    for (const TXPortdef& entry : Fleet)
        devices.append(ListedDevice(entry));
    // The same device listed again, its address written with leading zeros.
    devices.append({"10.000.0.001", {}, "Boiler probe", "1-4-9.00"});
    const TDeviceSelection selection = SelectDevices(devices, filter);
    QCOMPARE(Addresses(selection.Selected), ips);
    QStringList left;
    for (const TLeftOutDevice& device : selection.LeftOut)
        left.append(device.Device.IP);
    QCOMPARE(left, leftOut);
    QCOMPARE(selection.Listed, 4);
}

// What the operator reads of a filter that left devices out or selected none.
void tst_DeviceList::filterReports()
{
    TDeviceFilter filter;
    filter.FirmwareBelow = ParseFirmwareVersion("4-4-2.0");
    const TDeviceSelection selection =
        SelectDevices({{"10.0.0.1", {}, "Kv100", "1-4-6.00"}, {"10.0.0.2", {}, {}, {}}}, filter);
    QCOMPARE(selection.LeftOut.at(0).Reason,
             QStringLiteral("Left out: its firmware 1-4-6.00 is of type 1; 4-4-2.00 is firmware "
                            "for type 4."));
    QCOMPARE(selection.LeftOut.at(1).Reason,
             QStringLiteral("Left out: its firmware is unknown, so its type is too; 4-4-2.00 is "
                            "firmware for type 4."));
    QCOMPARE(LeftOutText(selection, filter),
             QStringLiteral("2 devices left out: 4-4-2.00 is firmware for type 4, and their "
                            "firmware is of another type or unknown."));
    QCOMPARE(NoDeviceText(selection, filter, true),
             QStringLiteral("No device to serve: none of the 2 devices found is of type 4 with "
                            "firmware below 4-4-2.00."));
    filter = {QStringLiteral("Kv108"), {}};
    QCOMPARE(NoDeviceText(SelectDevices({{"10.0.0.1", {}, "Kv100", {}}}, filter), filter, false),
             QStringLiteral("No device to serve: none of the 1 device listed is of type "
                            "\"Kv108\"."));
    QCOMPARE(NoDeviceText(SelectDevices({}, {}), {}, true),
             QStringLiteral("No device to serve: none was found."));
}

void tst_DeviceList::typeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    QTest::addRow("a name of the type table") << "Kv108" << true;
    QTest::addRow("letter case aside") << "lan ADAPTER" << true;
    QTest::addRow("a name only a list gives") << "Boiler probe" << true;
    QTest::addRow("a slip") << "Kv1O8" << false;
    QTest::addRow("the unknown type's mark") << "N/A" << false;
}

// A --type name that names no type would serve nobody, silently.
void tst_DeviceList::typeNames()
{
    QFETCH(QString, name);
    QFETCH(bool, known);
    TTypeNames names;
    SetDefaultTypeNames(names);
    const QList<TListedDevice> listed = {{"10.0.0.1", {}, "Boiler probe", {}}};
    try {
        RequireKnownTypeName(name, names, listed);
        QVERIFY(known);
    } catch (const EDovrelError& error) {
        QVERIFY2(!known, qPrintable(error.text()));
        QVERIFY(error.text().startsWith(
            QStringLiteral("unknown device type: \"%1\" (known types: LAN adapter, Kv200, ")
                .arg(name)));
        QVERIFY(error.text().endsWith(QStringLiteral(", Kv110, Boiler probe)")));
    }
}

void tst_DeviceList::listedMACs_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("macs");
    QTest::addRow("CSV: colons, lower case, N/A and empty")
        << QByteArray("ip,mac\n10.0.0.1,02:00:00:00:00:0a\n10.0.0.2,N/A\n10.0.0.3,\n")
        << QStringList{"02-00-00-00-00-0A", "", ""};
    QTest::addRow("JSON: twelve digits and null")
        << QByteArray(
               R"([{"ip": "10.0.0.1", "mac": "02000000000B"}, {"ip": "10.0.0.2", "mac": null}])")
        << QStringList{"02-00-00-00-00-0B", ""};
}

// The history records a listed device's MAC in the program's own spelling.
void tst_DeviceList::listedMACs()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, macs);
    QStringList read;
    for (const TListedDevice& device : ParseDeviceList(bytes, "list"))
        read.append(device.MAC);
    QCOMPARE(read, macs);
}

void tst_DeviceList::badLists_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::addRow("a line that is no address")
        << QByteArray("10.0.0.1\n# fine\n10.0.0.2x\n") << "f:3: not an IP address: \"10.0.0.2x\"";
    QTest::addRow("CSV without an ip column")
        << QByteArray("mac,type\n02-00-00-00-00-01,T\n")
        << "f:1: neither an IP address nor a CSV header with an ip column";
    QTest::addRow("CSV with a bad address")
        << QByteArray("ip,type\n10.0.0.1,T\n10.0.0.2,\"a\nb\"\n300.0.0.1,T\n")
        << "f:5: not an IP address: \"300.0.0.1\"";
    QTest::addRow("JSON that does not parse, on its line")
        << QByteArray("[\n  {\"ip\" \"10.0.0.1\"}\n]") << "f:2: missing name separator";
    QTest::addRow("JSON object instead of an array")
        << QByteArray("{\"ip\": \"10.0.0.1\"}") << "f:1: not an array of devices";
    QTest::addRow("JSON element without an address")
        << QByteArray("[\n  {\"ip\": \"10.0.0.1\"},\n  {\"mac\": \"x\", \"d\": \"]\"}\n]")
        << "f:3: not a device with an \"ip\" address";
    QTest::addRow("CSV with a MAC cut short")
        << QByteArray("ip,mac\n10.0.0.1,02-00-00-00-00-01\n10.0.0.2,02-00\n")
        << "f:3: not a MAC address: \"02-00\"";
    QTest::addRow("CSV with semicolons and a bad address")
        << QByteArray("ip;mac\n10.0.0.1;\n10.0.0.2,x;\n")
        << "f:3: not an IP address: \"10.0.0.2,x\"";
    QTest::addRow("JSON with a MAC that is a number")
        << QByteArray("[\n  {\"ip\": \"10.0.0.1\", \"mac\": 2}\n]")
        << "f:2: its \"mac\" is neither text nor null";
    QTest::addRow("an empty file") << QByteArray() << "f: no device line";
    QTest::addRow("comments only") << QByteArray("# hall A, all moved\n\n") << "f: no device line";
    QTest::addRow("a CSV header alone") << QByteArray("ip,mac,type\r\n") << "f: no device line";
    QTest::addRow("find --json of a search that found none")
        << QByteArray("[]\n") << "f: no device line";
}

void tst_DeviceList::badLists()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    try {
        ParseDeviceList(bytes, "f");
        // Reached only when nothing was thrown, so a bad list that is read without complaint fails
        // the test.
        QFAIL("the list was taken");
    } catch (const EDovrelError& error) {
        QCOMPARE(error.text(), message);
    }
}

QTEST_APPLESS_MAIN(tst_DeviceList)
#include "tst_devicelist.moc"
