#include "util/uMiscUtils.h"

#include "util/uIcmpEcho.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <limits>

namespace {

// Letters give 10 to 15 whatever base the caller reads in; ReadDigits refuses them in base 10 by
// its own check.
int HexDigitValue(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    return -1;
}

// Digits after any sign or prefix, in base 10 or 16; nothing when empty, foreign or beyond 32 bits.
std::optional<qint64> ReadDigits(QStringView digits, int base)
{
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : digits) {
        const int digit = HexDigitValue(c);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * base + digit;
        // Checked after each digit, so value stays within 32 bits before the next multiplication
        // and a text of any length cannot overflow the 64-bit sum.
        if (value > 0xFFFFFFFFLL)
            return std::nullopt;
    }
    return value;
}

// Length of the hexadecimal prefix that the part starts with, 0 for none.
qsizetype HexPrefixLength(QStringView part)
{
    for (const QStringView prefix : {u"0x", u"0X", u"$", u"x", u"X"}) {
        if (part.startsWith(prefix))
            return prefix.size();
    }
    return 0;
}

// A sign is taken here alone: "-5" gives -5, but "$-5" is refused because the minus is no
// hexadecimal digit.
std::optional<qint64> ReadDecimalPart(QStringView part)
{
    const bool negative = part.startsWith(u'-');
    if (negative || part.startsWith(u'+'))
        part = part.mid(1);
    const std::optional<qint64> value = ReadDigits(part, 10);
    if (!value)
        return std::nullopt;
    return negative ? -*value : *value;
}

// The four parts: cut at the first three dots, the rest (dots included) is the fourth.
std::array<QString, 4> AddressParts(const QString& text)
{
    std::array<QString, 4> parts;
    int start = 0;
    for (int i = 0; i < 3; ++i) {
        const int dot = text.indexOf(QLatin1Char('.'), start);
        // Parts not reached stay empty and so cannot be read: "1.2" gives "1", "2", "", "".
        if (dot < 0) {
            parts[i] = text.mid(start);
            return parts;
        }
        parts[i] = text.mid(start, dot - start);
        start = dot + 1;
    }
    // For "1.2.3.4.5" this is "4.5", which ReadDigits refuses at the dot.
    parts[3] = text.mid(start);
    return parts;
}

QChar UpperAscii(QChar c)
{
    return c >= QLatin1Char('a') && c <= QLatin1Char('z') ? QChar(c.unicode() - 'a' + 'A') : c;
}

const int MACLength = 6;

// The twelve digits of the grouped form, or nothing when a separator is missing or mixed.
std::optional<QString> GroupedDigits(const QString& text)
{
    const QChar separator = text.at(2);
    if (separator != QLatin1Char('-') && separator != QLatin1Char(':'))
        return std::nullopt;
    QString digits;
    for (int group = 0; group < MACLength; ++group) {
        if (group > 0 && text.at(3 * group - 1) != separator)
            return std::nullopt;
        digits += text.mid(3 * group, 2);
    }
    return digits;
}

} // namespace

QByteArray HexToBytes(const QString& text)
{
    const int pairs = text.size() / 2;
    QByteArray bytes;
    bytes.reserve(pairs);
    for (int i = 0; i < pairs; ++i) {
        const int high = HexDigitValue(text.at(2 * i));
        const int low = HexDigitValue(text.at(2 * i + 1));
        // One bad pair also discards the bytes decoded before it: "41G0" gives two zero bytes.
        if (high < 0 || low < 0)
            return QByteArray(pairs, '\0');
        bytes.append(char(high * 16 + low));
    }
    return bytes;
}

QString BytesToHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

std::optional<qint32> ReadAddressPart(const QString& part)
{
    const qsizetype prefix = HexPrefixLength(part);
    const std::optional<qint64> value =
        prefix > 0 ? ReadDigits(QStringView(part).mid(prefix), 16) : ReadDecimalPart(part);
    // ReadDigits admits values up to 0xFFFFFFFF, so "$FFFFFFFF" gets this far and is refused,
    // while "-2147483648" just fits.
    if (!value || *value < std::numeric_limits<qint32>::min() ||
        *value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(*value);
}

bool IsValidIP(const QString& text)
{
    if (text.size() < 7 || text.size() > 15 || text.contains(QLatin1Char(' ')))
        return false;
    for (const QString& part : AddressParts(text)) {
        const std::optional<qint32> value = ReadAddressPart(part);
        if (!value || *value < 0 || *value > 255)
            return false;
    }
    return true;
}

std::optional<QByteArray> ParseMAC(const QString& text)
{
    std::optional<QString> digits;
    if (text.size() == 3 * MACLength - 1)
        digits = GroupedDigits(text);
    else if (text.size() == 2 * MACLength)
        digits = text;
    if (!digits || !std::all_of(digits->cbegin(), digits->cend(),
                                [](QChar c) { return HexDigitValue(c) >= 0; }))
        return std::nullopt;
    return QByteArray::fromHex(digits->toLatin1());
}

QString MACText(const QByteArray& mac, QChar separator)
{
    return QString::fromLatin1(mac.toHex(char(separator.unicode())).toUpper());
}

int CompareText(const QString& text1, const QString& text2)
{
    const qsizetype common = std::min(text1.size(), text2.size());
    for (qsizetype i = 0; i < common; ++i) {
        const QChar c1 = UpperAscii(text1.at(i));
        const QChar c2 = UpperAscii(text2.at(i));
        if (c1 != c2)
            return c1 < c2 ? -1 : 1;
    }
    // Reached when the common length matches: "ab" against "ABC" gives -1.
    return text1.size() == text2.size() ? 0 : (text1.size() < text2.size() ? -1 : 1);
}

QString OneLine(QString text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = line.trimmed();
    lines.removeAll(QString());
    return lines.join(QLatin1Char(' '));
}

std::array<quint8, 4> IPAddressBytes(const QString& text)
{
    std::array<quint8, 4> bytes{};
    const std::array<QString, 4> parts = AddressParts(text);
    // Without a range check "256" becomes 0 and "-1" becomes 255.
    for (std::size_t i = 0; i < parts.size(); ++i)
        bytes[i] = quint8(ReadAddressPart(parts[i]).value_or(0) & 0xFF);
    return bytes;
}

QString DottedDecimalIP(const QString& text)
{
    const std::array<quint8, 4> bytes = IPAddressBytes(text);
    return QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
}

namespace {

qint32 EchoCode(const TEchoResult& echo)
{
    switch (echo.Outcome) {
    case TEchoOutcome::Reply:
        // Negative results are codes, so a time is kept at 0 or above.
        return std::max(echo.RoundTripMs, 0);
    case TEchoOutcome::NoReply:
        return -1;
    default:
        return -3;
    }
}

} // namespace

qint32 PingIP(const QString& address, int timeoutMs, int extraAttempts)
{
    if (!IsValidIP(address))
        return -2;
    const QString target = DottedDecimalIP(address);
    qint32 result = -1;
    // Only -1 is tried again; a reply or -3 ends the loop. A negative extraAttempts sends nothing
    // and leaves -1.
    for (int attemptsLeft = extraAttempts; result == -1 && attemptsLeft >= 0; --attemptsLeft)
        result = EchoCode(IcmpEcho(target, timeoutMs));
    return result;
}
