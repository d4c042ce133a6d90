/*
 * Reads the input once as Latin-1 and once as UTF-8 and checks that the address functions agree on
 * it: a text that IsValidIP accepts must have four parts from 0 to 255, and its dotted form and
 * its bytes must give the same values.
 */
#include "FuzzCheck.h"
#include "util/uMiscUtils.h"

#include <QStringList>

#include <algorithm>

namespace {

// The value of each part of an accepted address, first part first.
std::array<qint32, 4> PartValues(const QString& text)
{
    // Empty parts are kept: 1..2.3 also splits into four, and its empty second part is left to the
    // value check.
    const QStringList parts = text.split(QLatin1Char('.'));
    FUZZ_CHECK(parts.size() == 4);
    std::array<qint32, 4> values{};
    for (int i = 0; i < 4; ++i) {
        const std::optional<qint32> value = ReadAddressPart(parts.at(i));
        FUZZ_CHECK(value && *value >= 0 && *value <= 255);
        values[size_t(i)] = *value;
    }
    return values;
}

void CheckAddress(const QString& text)
{
    if (IsValidIP(text)) {
        FUZZ_CHECK(text.size() >= 7 && text.size() <= 15);
        FUZZ_CHECK(!text.contains(QLatin1Char(' ')));
        const std::array<qint32, 4> values = PartValues(text);
        // What sockets and programs are given is accepted too, and names the same address.
        const QString dotted = DottedDecimalIP(text);
        FUZZ_CHECK(IsValidIP(dotted));
        FUZZ_CHECK(PartValues(dotted) == values);
        const std::array<quint8, 4> bytes = IPAddressBytes(text);
        FUZZ_CHECK(std::equal(bytes.begin(), bytes.end(), values.begin()));
    }
    // Asked of every text, address or not.
    if (const std::optional<qint32> value = ReadAddressPart(text))
        FUZZ_CHECK(!text.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckAddress(FuzzLatin1(data, size));
    CheckAddress(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
