#include "device/uDeviceReplies.h"

#include <optional>

namespace {

const int DiscoveryReplyLength = 30;
const int QueryReplyLength = 130;
const int MaxDescriptionLength = 65;

const QString OldDescriptionRequest = QStringLiteral("000000E6");

// Offsets in the reply to "000000E4".
enum TVersionByte
{
    TypeCodeByte = 82,
    MajorByte,
    MinorByte,
    BuildByte,
    SubtypeByte
};

int ReplyByte(const QByteArray& reply, int offset)
{
    return quint8(reply.at(offset));
}

// The decimal number in the version text's characters from position (counted from 1) on.
std::optional<int> DecimalAt(const QString& text, int position, int width)
{
    const QString digits = text.mid(position - 1, width);
    if (digits.size() != width)
        return std::nullopt;
    int value = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

} // namespace

QByteArray DiscoveryReplyMAC(const QByteArray& reply)
{
    return reply.size() == DiscoveryReplyLength ? reply.mid(24, 6) : QByteArray();
}

bool CheckFlashMap(const QString& version)
{
    const std::optional<int> typeCode = DecimalAt(version, 1, 1);
    const std::optional<int> major = DecimalAt(version, 3, 1);
    const std::optional<int> minor = DecimalAt(version, 5, 1);
    const std::optional<int> build = DecimalAt(version, 7, 2);
    if (!typeCode || !major || !minor || !build)
        return false;
    const int value = *major * 65536 + *minor * 256 + *build;
    return (*typeCode == 1 && value >= 0x040500) || (*typeCode == 4 && value >= 0x040200);
}

QString DescriptionRequest(const QString& firmware)
{
    return CheckFlashMap(firmware) ? TypeAndVersionRequest : OldDescriptionRequest;
}

void ReadTypeAndVersion(TXPortdef& entry, const QByteArray& reply, const TTypeNames& typeNames)
{
    if (reply.size() != QueryReplyLength) {
        entry.Firmware = NotAvailable;
        entry.DeviceType = NotAvailable;
        return;
    }
    entry.Firmware = QStringLiteral("%1-%2-%3.%4")
                         .arg(ReplyByte(reply, TypeCodeByte))
                         .arg(ReplyByte(reply, MajorByte))
                         .arg(ReplyByte(reply, MinorByte))
                         .arg(ReplyByte(reply, BuildByte), 2, 10, QLatin1Char('0'));
    entry.DeviceType =
        DeviceTypeName(typeNames, ReplyByte(reply, TypeCodeByte), ReplyByte(reply, SubtypeByte));
}

QString DescriptionFromReply(const QByteArray& reply, bool flashMap)
{
    if (reply.size() != QueryReplyLength)
        return NotAvailable;
    QByteArray text = reply.mid(flashMap ? 4 : 36, MaxDescriptionLength);
    const int end = text.indexOf('\0');
    if (end >= 0)
        text.truncate(end);
    // The bytes are the devices' 8-bit code page; Latin-1 shows them alike on every platform.
    return QString::fromLatin1(text);
}
