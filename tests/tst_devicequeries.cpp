#include "device/uDeviceReplies.h"
#include "device/uDeviceTable.h"
#include "device/uDeviceTypes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A 130-byte reply to "000000E4" with the version bytes at 82 to 86.
QByteArray VersionReply(int typeCode, int major, int minor, int build, int subtype,
                        int length = 130)
{
    // Built at the full 130 bytes first so that offsets 82 to 86 exist, then cut or padded with
    // zeros. A length of 129 or 131 therefore leaves the version bytes intact, and only the length
    // can make such a reply unusable.
    QByteArray reply(130, '\0');
    reply[3] = char(0xE5);
    // The cast keeps the low eight bits, so 255 is stored as 0xFF and must come back as 255.
    reply[82] = char(typeCode);
    reply[83] = char(major);
    reply[84] = char(minor);
    reply[85] = char(build);
    reply[86] = char(subtype);
    reply.resize(length, '\0');
    return reply;
}

// Places the text at the offset in a zeroed reply. As many bytes are replaced as are put in, so
// the size stays 130 as long as the text ends within it: 70 bytes at 36 fill 36 to 105.
QByteArray DescriptionReply(int offset, const QByteArray& text, int length = 130)
{
    QByteArray reply(130, '\0');
    reply.replace(offset, text.size(), text);
    reply.resize(length, '\0');
    return reply;
}

} // namespace

// Qt Test finds the private slots by name: one ending in _data supplies rows to its partner and is
// not run as a test itself, so the two must be renamed together.
class tst_DeviceQueries : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void typeAndVersion_data();
    void typeAndVersion();
    void defaultTypeNames_data();
    void defaultTypeNames();
    void checkFlashMap_data();
    void checkFlashMap();
    void description_data();
    void description();
    void mac_data();
    void mac();
    void globalTypes_data();
    void globalTypes();
    void globalTypesLeaveNamesWithoutSection();

private:
    // Filled by init() and changed by LoadGlobalTypes(), so a test sees the default names until it
    // loads a file.
    TTypeNames m_typeNames;
};

// Qt Test calls this before each data row, not just once per slot, so names loaded by one
// globalTypes row cannot reach the next.
void tst_DeviceQueries::init()
{
    SetDefaultTypeNames(m_typeNames);
}

// The arguments are type, major, minor, build and subtype. The firmware text joins the first four
// as type-major-minor.build, while the name depends on the type and, for types 1 and 4, on the
// subtype.
void tst_DeviceQueries::typeAndVersion_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<QString>("type");
    QTest::addRow("sensor on newer firmware") << VersionReply(1, 4, 5, 0, 0) << "1-4-5.00"
                                              << "Kv100";
    // The build has at least two digits: 7 becomes "07", while 123 stays whole.
    QTest::addRow("build below 10 gets a zero") << VersionReply(1, 4, 5, 7, 8) << "1-4-5.07"
                                                << "Kv101";
    QTest::addRow("two-digit build") << VersionReply(1, 4, 5, 12, 10) << "1-4-5.12"
                                     << "Kv106";
    QTest::addRow("three-digit build") << VersionReply(1, 4, 5, 123, 3) << "1-4-5.123"
                                       << "Kv107";
    // Read as signed chars, 200 would come out as -56 and 128 as -128.
    QTest::addRow("bytes read unsigned") << VersionReply(255, 200, 128, 255, 0) << "255-200-128.255"
                                         << "N/A";
    QTest::addRow("type 3 whatever the subtype") << VersionReply(3, 1, 0, 0, 200) << "3-1-0.00"
                                                 << "Kv200";
    QTest::addRow("type 2 whatever the subtype") << VersionReply(2, 6, 1, 2, 9) << "2-6-1.02"
                                                 << "LAN adapter";
    QTest::addRow("type 5") << VersionReply(5, 1, 2, 3, 0) << "5-1-2.03"
                            << "Kv205";
    QTest::addRow("type 4 with a listed subtype") << VersionReply(4, 4, 2, 0, 6) << "4-4-2.00"
                                                  << "Kv110";
    // Subtype 9 has a name under type 1 but none under type 4, so the pair must be looked up
    // together.
    QTest::addRow("type 4 with subtype 9") << VersionReply(4, 4, 2, 0, 9) << "4-4-2.00"
                                           << "N/A";
    QTest::addRow("type 6") << VersionReply(6, 1, 1, 1, 0) << "6-1-1.01"
                            << "N/A";
    QTest::addRow("type 0") << VersionReply(0, 1, 1, 1, 0) << "0-1-1.01"
                            << "N/A";
    QTest::addRow("type 1 with an unlisted subtype") << VersionReply(1, 4, 5, 0, 5) << "1-4-5.00"
                                                     << "N/A";
    // The version bytes are still valid here, so "N/A" in both results comes from the length
    // alone.
    QTest::addRow("129 bytes is no reply") << VersionReply(1, 4, 5, 0, 0, 129) << "N/A"
                                           << "N/A";
    QTest::addRow("131 bytes is no reply") << VersionReply(1, 4, 5, 0, 0, 131) << "N/A"
                                           << "N/A";
    QTest::addRow("nothing") << QByteArray() << "N/A"
                             << "N/A";
}

void tst_DeviceQueries::typeAndVersion()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, firmware);
    QFETCH(QString, type);
    // No field starts as "N/A", so a row expecting it shows that a refused reply overwrites the
    // entry instead of leaving old values.
    TXPortdef entry{QStringLiteral("10.0.0.1"),
                    QStringLiteral("old"),
                    QStringLiteral("old"),
                    QStringLiteral("old"),
                    QStringLiteral("old"),
                    QString(),
                    {}};
    ReadTypeAndVersion(entry, reply, m_typeNames);
    QCOMPARE(entry.Firmware, firmware);
    QCOMPARE(entry.DeviceType, type);
}

// The subtypes do not follow the order of the names: type 1 with subtype 8 is Kv101, but with
// subtype 1 it is Kv104. Note that Sensor10A, not Sensor110, goes with Kv110.
void tst_DeviceQueries::defaultTypeNames_data()
{
    QTest::addColumn<int>("typeCode");
    QTest::addColumn<int>("subtype");
    QTest::addColumn<QString>("name");
    QTest::addRow("Lan") << 2 << 0 << "LAN adapter";
    QTest::addRow("Rb100") << 3 << 0 << "Kv200";
    QTest::addRow("Rb101") << 5 << 0 << "Kv205";
    QTest::addRow("Sensor100") << 1 << 0 << "Kv100";
    QTest::addRow("Sensor101") << 1 << 8 << "Kv101";
    QTest::addRow("Sensor102") << 1 << 4 << "Kv102";
    QTest::addRow("Sensor103") << 1 << 9 << "Kv103";
    QTest::addRow("Sensor104") << 1 << 1 << "Kv104";
    QTest::addRow("Sensor105") << 1 << 2 << "Kv105";
    QTest::addRow("Sensor106") << 1 << 10 << "Kv106";
    QTest::addRow("Sensor107") << 1 << 3 << "Kv107";
    QTest::addRow("Sensor108") << 4 << 7 << "Kv108";
    QTest::addRow("Sensor109") << 4 << 5 << "Kv109";
    QTest::addRow("Sensor10A") << 4 << 6 << "Kv110";
}

void tst_DeviceQueries::defaultTypeNames()
{
    QFETCH(int, typeCode);
    QFETCH(int, subtype);
    QFETCH(QString, name);
    QCOMPARE(DeviceTypeName(m_typeNames, typeCode, subtype), name);
}

// The limit depends on the type, 4.5.00 for type 1 and 4.2.00 for type 4. Each is tested at the
// limit and just below it.
void tst_DeviceQueries::checkFlashMap_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("flashMap");
    QTest::addRow("type 1 at 4.5.00") << "1-4-5.00" << true;
    QTest::addRow("type 1 below 4.5.00") << "1-4-4.99" << false;
    QTest::addRow("type 1 above") << "1-5-0.00" << true;
    QTest::addRow("type 4 at 4.2.00") << "4-4-2.00" << true;
    QTest::addRow("type 4 below 4.2.00") << "4-4-1.99" << false;
    QTest::addRow("type 2 never") << "2-9-9.99" << false;
    // The build is taken from indexes 6 and 7, so "123" counts as 12, which is still at or above
    // 00.
    QTest::addRow("three-digit build reads two digits") << "1-4-5.123" << true;
    QTest::addRow("not available") << "N/A" << false;
    QTest::addRow("empty") << "" << false;
    // Seven characters leave index 7, the second build digit, without a value.
    QTest::addRow("too short for the build") << "1-4-5.0" << false;
    // Fixed positions suit a one-digit type, major and minor. In "1-4-10.00" index 4 holds just
    // the 1 of 10, which is below 5.
    QTest::addRow("two-digit minor shifts the positions") << "1-4-10.00" << false;
    QTest::addRow("two-digit major shifts the positions") << "1-10-5.00" << false;
    QTest::addRow("two-digit type code shifts the positions") << "10-4-5.00" << false;
}

void tst_DeviceQueries::checkFlashMap()
{
    QFETCH(QString, version);
    QFETCH(bool, flashMap);
    QCOMPARE(CheckFlashMap(version), flashMap);
}

// The flag picks the offset, 4 when true and 36 when false. From there up to 65 bytes are read,
// ending early at a zero byte.
void tst_DeviceQueries::description_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("flashMap");
    QTest::addColumn<QString>("description");
    QTest::addRow("newer firmware reads from 4")
        << DescriptionReply(4, "Boiler room") << true << "Boiler room";
    QTest::addRow("older firmware reads from 36")
        << DescriptionReply(36, "Boiler room") << false << "Boiler room";
    // Byte 4 is zero here, so the result is empty; there is no fallback to the text at 36.
    QTest::addRow("newer firmware ignores 36") << DescriptionReply(36, "Boiler room") << true << "";
    QTest::addRow("70 bytes are cut to 65")
        << DescriptionReply(4, QByteArray(70, 'a')) << true << QString(65, QLatin1Char('a'));
    QTest::addRow("70 bytes from 36 too")
        << DescriptionReply(36, QByteArray(70, 'b')) << false << QString(65, QLatin1Char('b'));
    // The explicit size is needed because the one-argument constructor would stop at the leading
    // zero and hold nothing.
    QTest::addRow("a zero byte first gives empty")
        << DescriptionReply(4, QByteArray("\0abc", 4)) << true << "";
    QTest::addRow("ends at the first zero byte")
        << DescriptionReply(36, QByteArray("ab\0cd", 5)) << false << "ab";
    QTest::addRow("8-bit bytes as Latin-1")
        << DescriptionReply(4, "Kotelna \xE8\xED\x73lo 2") << true
        << QString::fromUtf8("Kotelna \u00E8\u00EDslo 2");
    // A refused reply gives "N/A", unlike a valid reply without text, which gives an empty string.
    QTest::addRow("129 bytes is no reply") << DescriptionReply(4, "x", 129) << true << "N/A";
    QTest::addRow("nothing") << QByteArray() << false << "N/A";
}

void tst_DeviceQueries::description()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, flashMap);
    QFETCH(QString, description);
    QCOMPARE(DescriptionFromReply(reply, flashMap), description);
}

void tst_DeviceQueries::mac_data()
{
    QTest::addColumn<QString>("replyHex");
    QTest::addColumn<QString>("mac");
    // 48 hex digits stand for 24 bytes. The twelve digits of the MAC bring the reply to 60 digits,
    // or 30 bytes, with the MAC in the last six.
    const QString head = QString(48, QLatin1Char('0'));
    QTest::addRow("30 bytes") << head + "001A2B3C4D5E"
                              << "00-1A-2B-3C-4D-5E";
    QTest::addRow("29 bytes") << head + "001A2B3C4D"
                              << "N/A";
    QTest::addRow("31 bytes") << head + "001A2B3C4D5E00"
                              << "N/A";
    QTest::addRow("empty") << ""
                           << "N/A";
}

void tst_DeviceQueries::mac()
{
    QFETCH(QString, replyHex);
    QFETCH(QString, mac);
    TDeviceTable table;
    table[256].ReplyHex = replyHex;
    QCOMPARE(ZjistiMAC(table, 256), mac);
}

void tst_DeviceQueries::globalTypes_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("kv100");
    QTest::addColumn<QString>("lan");
    QTest::addRow("no settings file") << QByteArray() << "Kv100"
                                      << "LAN adapter";
    QTest::addRow("no GlobalTypes section") << QByteArray("[PATHS]\nDIN=x\n") << "Kv100"
                                            << "LAN adapter";
    // A key that is present but empty replaces the name, whereas a missing key leaves the default.
    QTest::addRow("empty value gives an empty name")
        << QByteArray("[GlobalTypes]\nSensor100=\n") << ""
        << "LAN adapter";
    QTest::addRow("names matched without letter case")
        << QByteArray("[globaltypes]\nsensor100=Boiler\nLAN=Bridge\n") << "Boiler"
        << "Bridge";
    QTest::addRow("missing key keeps its default")
        << QByteArray("[GlobalTypes]\nRb100=Logger\n") << "Kv100"
        << "LAN adapter";
}

void tst_DeviceQueries::globalTypes()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, kv100);
    QFETCH(QString, lan);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dvl.ini"));
    // Without settings no file is created, so the load meets a path that does not exist.
    if (!settings.isEmpty()) {
        // The inner scope closes the file, which flushes it to disk before LoadGlobalTypes() reads
        // it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(settings);
    }
    LoadGlobalTypes(m_typeNames, path);
    QCOMPARE(DeviceTypeName(m_typeNames, 1, 0), kv100);
    QCOMPARE(DeviceTypeName(m_typeNames, 2, 0), lan);
}

// Loads twice into the same table: the second file has no type section, and the name from the
// first must remain instead of returning to Kv100.
void tst_DeviceQueries::globalTypesLeaveNamesWithoutSection()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dvl.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[GlobalTypes]\nSensor100=First\n");
    // Closing writes out the buffered text and lets the same QFile be opened again below.
    file.close();
    LoadGlobalTypes(m_typeNames, path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[PATHS]\nDIN=x\n");
    file.close();
    LoadGlobalTypes(m_typeNames, path);
    QCOMPARE(DeviceTypeName(m_typeNames, 1, 0), QStringLiteral("First"));
}

// No application object is created, so code under test here must not depend on one.
QTEST_APPLESS_MAIN(tst_DeviceQueries)
#include "tst_devicequeries.moc"
