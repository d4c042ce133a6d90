#include "FuzzCheck.h"
#include "device/uDeviceReplies.h"
#include "device/uDeviceTable.h"
#include "util/uMiscUtils.h"

#include <QRegularExpression>

namespace {

const QRegularExpression MacPattern(QStringLiteral("^[0-9A-F]{2}(-[0-9A-F]{2}){5}$"));
const QRegularExpression FirmwarePattern(QStringLiteral("^\\d{1,3}-\\d{1,3}-\\d{1,3}\\.\\d{2,3}$"));

} // namespace

// Any datagram, 0 to 8192 bytes, as the discovery reply and as each query's reply.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    static const TTypeNames typeNames = [] {
        TTypeNames names;
        SetDefaultTypeNames(names);
        return names;
    }();
    const QByteArray reply = FuzzBytes(data, size);

    static TDeviceTable table;
    // The table outlives the run, so the reply in entry 1 is replaced each time before it is read.
    table[1].ReplyHex = BytesToHex(reply);
    const QString mac = ZjistiMAC(table, 1);
    FUZZ_CHECK(size == 30 ? MacPattern.match(mac).hasMatch() : mac == NotAvailable);

    TXPortdef entry;
    ReadTypeAndVersion(entry, reply, typeNames);
    // The conditional binds more loosely than &&, so at other lengths both fields must be
    // NotAvailable.
    FUZZ_CHECK(size == 130 ? FirmwarePattern.match(entry.Firmware).hasMatch()
                           : entry.Firmware == NotAvailable && entry.DeviceType == NotAvailable);
    FUZZ_CHECK(!entry.DeviceType.isEmpty());
    // No result is compared here; the call only has to get through whatever firmware text came
    // out.
    CheckFlashMap(entry.Firmware);

    for (const bool flashMap : {false, true}) {
        const QString description = DescriptionFromReply(reply, flashMap);
        FUZZ_CHECK(size == 130 ? description.size() <= 65 && !description.contains(QChar(0))
                               : description == NotAvailable);
    }
    return 0;
}
