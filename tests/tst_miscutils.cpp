/*
 * Checks the hexadecimal, address and text comparison helpers against tables of exact results,
 * with malformed input as well as good. Qt Test calls a slot whose name ends in _data first and
 * then runs the slot of the same name once per row, so the two halves must agree on column names
 * and types. The class has no fields, so no row depends on another. The hexadecimal round trip has
 * no table and builds its input itself.
 */
#include "util/uMiscUtils.h"

#include <QTest>

class tst_MiscUtils : public QObject
{
    Q_OBJECT

private slots:
    void hexToBytes_data();
    void hexToBytes();
    void bytesToHex_data();
    void bytesToHex();
    void hexRoundTrip();
    void isValidIP_data();
    void isValidIP();
    void readAddressPart_data();
    void readAddressPart();
    void compareText_data();
    void compareText();
};

// A bad text is not reported apart from the bytes: the result keeps half the text's length,
// rounded down, and is zero throughout. A caller cannot tell such a result from real zero bytes.
void tst_MiscUtils::hexToBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addRow("discovery request") << "000000F6" << QByteArray::fromHex("000000F6");
    QTest::addRow("lower-case digits") << "000000f6" << QByteArray::fromHex("000000F6");
    QTest::addRow("odd length drops the last character") << "000000F" << QByteArray(3, '\0');
    QTest::addRow("one character gives nothing") << "A" << QByteArray();
    QTest::addRow("empty") << "" << QByteArray();
    QTest::addRow("every digit value")
        << "0123456789ABCDEFabcdef" << QByteArray::fromHex("0123456789ABCDEFABCDEF");
    // 41 is a good pair, but G2 is not, so the first byte is lost too: 6 characters give 3 zero
    // bytes.
    QTest::addRow("a bad pair turns all into zeros") << "41G242" << QByteArray(3, '\0');
    QTest::addRow("a bad last pair too") << "4142 3" << QByteArray(3, '\0');
    QTest::addRow("a sign is no digit") << "+1" << QByteArray(1, '\0');
    // The odd character lies outside the pairs, so it does not cause the zeros: 41 and 42 still
    // give AB.
    QTest::addRow("a bad odd last character is ignored") << "4142Z" << QByteArray("AB");
}

void tst_MiscUtils::hexToBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(HexToBytes(text), bytes);
}

void tst_MiscUtils::bytesToHex_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addRow("upper case, zero bytes kept") << QByteArray::fromHex("001A2B") << "001A2B";
    QTest::addRow("empty") << QByteArray() << "";
    // Where char is signed, 80 is a negative number; widened without care it would print as
    // FFFFFF80.
    QTest::addRow("high bytes") << QByteArray::fromHex("FF80") << "FF80";
}

void tst_MiscUtils::bytesToHex()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(BytesToHex(bytes), text);
}

void tst_MiscUtils::hexRoundTrip()
{
    // Holds each byte value once, the zero byte included. The round trip alone would not notice an
    // error that both directions share; the tables above fix the format.
    QByteArray all;
    for (int value = 0; value < 256; ++value)
        all.append(char(value));
    QCOMPARE(HexToBytes(BytesToHex(all)), all);
}

void tst_MiscUtils::isValidIP_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addRow("7 characters") << "1.2.3.4" << true;
    QTest::addRow("15 characters") << "192.168.100.200" << true;
    QTest::addRow("16 characters") << "192.168.100.2000" << false;
    QTest::addRow("leading zeros") << "192.168.001.010" << true;
    QTest::addRow("trailing space") << "192.168.0.1 " << false;
    QTest::addRow("leading space") << " 192.168.0.1" << false;
    QTest::addRow("space inside") << "192.168. 0.1" << false;
    QTest::addRow("empty second part") << "1..2.3.4" << false;
    QTest::addRow("empty first part") << ".1.2.3.4" << false;
    QTest::addRow("empty last part") << "10.20.30." << false;
    QTest::addRow("dot after the fourth part") << "1.2.3.4." << false;
    QTest::addRow("five parts") << "1.2.3.4.5" << false;
    QTest::addRow("three parts, too short") << "1.2.3" << false;
    // Its 11 characters lie between the accepted lengths of 7 and 15, so the length cannot be what
    // refuses it.
    QTest::addRow("three parts, long enough") << "100.200.300" << false;
    QTest::addRow("256") << "256.1.1.1" << false;
    QTest::addRow("negative part") << "1.2.3.-1" << false;
    // The value counts, not the spelling: minus zero is 0 and in range, while -1 in the row above
    // is not.
    QTest::addRow("minus zero") << "-0.1.2.3" << true;
    QTest::addRow("plus sign") << "+1.2.3.4" << true;
    QTest::addRow("dollar hexadecimal") << "$FF.0.0.1" << true;
    QTest::addRow("hexadecimal 256") << "0x100.0.0.1" << false;
    QTest::addRow("letter after a number") << "1.2.3.4a" << false;
    QTest::addRow("all zeros") << "0.0.0.0" << true;
    QTest::addRow("all ones") << "255.255.255.255" << true;
    QTest::addRow("too large for 32 bits") << "99999999999.1.1" << false;
    QTest::addRow("empty") << "" << false;
}

void tst_MiscUtils::isValidIP()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(IsValidIP(text), valid);
}

// One part is read as a number without the limit of 255: -7 and 2147483647 are good results here,
// though an address with such a part is refused.
void tst_MiscUtils::readAddressPart_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<bool>("read");
    QTest::addColumn<int>("value");
    QTest::addRow("decimal") << "192" << true << 192;
    // A leading zero does not mean octal, which would give 8.
    QTest::addRow("leading zeros stay decimal") << "010" << true << 10;
    QTest::addRow("plus sign") << "+7" << true << 7;
    QTest::addRow("minus sign") << "-7" << true << -7;
    QTest::addRow("dollar") << "$ff" << true << 255;
    QTest::addRow("x") << "x1F" << true << 31;
    QTest::addRow("X") << "XA" << true << 10;
    QTest::addRow("0x") << "0x10" << true << 16;
    QTest::addRow("0X") << "0XfF" << true << 255;
    QTest::addRow("empty") << "" << false << 0;
    QTest::addRow("lone sign") << "-" << false << 0;
    QTest::addRow("lone prefix") << "0x" << false << 0;
    QTest::addRow("lone dollar") << "$" << false << 0;
    QTest::addRow("sign before prefix") << "-$1" << false << 0;
    QTest::addRow("two signs") << "+-1" << false << 0;
    QTest::addRow("hexadecimal digits without prefix") << "1F" << false << 0;
    QTest::addRow("other character") << "1 " << false << 0;
    QTest::addRow("largest 32-bit number") << "2147483647" << true << 2147483647;
    // This is 2 to the power of 32, which cut to 32 bits would be 0; it must fail instead of
    // passing for a zero part.
    QTest::addRow("beyond 32 bits") << "4294967296" << false << 0;
    QTest::addRow("hexadecimal beyond 31 bits") << "$FFFFFFFF" << false << 0;
}

void tst_MiscUtils::readAddressPart()
{
    QFETCH(QString, part);
    QFETCH(bool, read);
    QFETCH(int, value);
    const std::optional<qint32> result = ReadAddressPart(part);
    QCOMPARE(result.has_value(), read);
    // An empty optional must not be dereferenced, so the 0 in the failing rows is only a filler.
    if (read)
        QCOMPARE(*result, value);
}

void tst_MiscUtils::compareText_data()
{
    QTest::addColumn<QString>("text1");
    QTest::addColumn<QString>("text2");
    QTest::addColumn<int>("order");
    // The texts first differ at the eighth character, 9 against 1, so the address ending in 10
    // comes first.
    QTest::addRow("numbers inside are not numbers") << "10.0.0.9"
                                                    << "10.0.0.10" << 1;
    QTest::addRow("equal") << "10.0.0.9"
                           << "10.0.0.9" << 0;
    QTest::addRow("letters without case") << "kv100"
                                          << "KV100" << 0;
    QTest::addRow("case only for a to z") << "\u00e9"
                                          << "\u00c9" << 1;
    // Folding goes to upper case: A is 65 and below the underscore's 95. Folded to lower case, 97
    // would come after it.
    QTest::addRow("lower case counts as upper against signs") << "a"
                                                              << "_" << -1;
    QTest::addRow("by character code") << "N/A"
                                       << "1-4-5.00" << 1;
    QTest::addRow("the beginning of a text comes first") << "1-4"
                                                         << "1-4-5.00" << -1;
    QTest::addRow("empty comes first") << ""
                                       << "a" << -1;
}

void tst_MiscUtils::compareText()
{
    QFETCH(QString, text1);
    QFETCH(QString, text2);
    QFETCH(int, order);
    const int result = CompareText(text1, text2);
    // Reduces the result to -1, 0 or 1, since the size of a nonzero result is not part of what is
    // tested.
    QCOMPARE((result > 0) - (result < 0), order);
}

QTEST_APPLESS_MAIN(tst_MiscUtils)
#include "tst_miscutils.moc"
