/*
 * Checks the hexadecimal conversion in both directions: bytes must survive a round trip, and text
 * must decode to one byte per pair.
 */
#include "FuzzCheck.h"
#include "util/uMiscUtils.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzBytes(data, size);
    FUZZ_CHECK(HexToBytes(BytesToHex(bytes)) == bytes);

    // The same input read as text of hexadecimal pairs.
    const QString text = FuzzLatin1(data, size);
    const QByteArray decoded = HexToBytes(text);
    FUZZ_CHECK(decoded.size() == text.size() / 2);
    // An odd last character is left out: ABC gives one byte, from AB.
    const QString pairs = text.left(decoded.size() * 2);
    const bool allHex = !pairs.contains(QRegularExpression(QStringLiteral("[^0-9A-Fa-f]")));
    // One wrong character zeroes the whole result: 12G4 must come back as 0000.
    FUZZ_CHECK(BytesToHex(decoded) ==
               (allHex ? pairs.toUpper() : QString(decoded.size() * 2, QLatin1Char('0'))));
    return 0;
}
