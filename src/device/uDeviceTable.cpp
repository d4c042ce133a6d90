#include "device/uDeviceTable.h"

#include "device/uDeviceReplies.h"
#include "util/uMiscUtils.h"

QString ZjistiMAC(const TDeviceTable& table, int n)
{
    const QByteArray mac = DiscoveryReplyMAC(HexToBytes(table[n].ReplyHex));
    if (mac.isEmpty())
        return NotAvailable;
    return QString::fromLatin1(mac.toHex('-').toUpper());
}
