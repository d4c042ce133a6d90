#include "FuzzCheck.h"
#include "util/uMiscUtils.h"

namespace {

void CheckAddress(const QString& text)
{
    if (IsValidIP(text)) {
        FUZZ_CHECK(text.size() >= 7 && text.size() <= 15);
        FUZZ_CHECK(!text.contains(QLatin1Char(' ')));
        FUZZ_CHECK(text.count(QLatin1Char('.')) >= 3);
    }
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
