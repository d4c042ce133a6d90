/*
 * Recognises requests by their first bytes and builds the replies from a TDeviceConfig. A reply
 * starts as a block of zeros with a fixed length, fields are written over it at set offsets, and
 * Shaped applies a fault's length last. IpSetupTarget and ArpAssignTarget read a new address from
 * a command or a frame and give nothing when it does not match the MAC. Nothing here sends or
 * keeps state between calls.
 */
#include "Replies.h"

namespace {

constexpr int DiscoveryLength = 30;
constexpr int QueryLength = 130;
// The six bytes of the MAC end the reply: 24 + 6 = 30.
constexpr int MacOffset = 24;
constexpr int NewDescriptionOffset = 4;
// The longest description, 77 bytes, ends at offset 112 and so fits into the 130 bytes.
constexpr int OldDescriptionOffset = 36;
constexpr int VersionOffset = 82;
constexpr int IpSetupLength = 20;

// The length is given because the text contains zero bytes, the first of which would otherwise end
// it: 4 + 8 + 2 = 14.
const QByteArray IpSetupHead("\x00\x00\x00\xFC"
                             "IP-SETUP\x00\x00",
                             14);

// Replies start like requests, with the request's code plus one.
QByteArray Blank(int length, quint8 code)
{
    QByteArray reply(length, '\0');
    reply[3] = static_cast<char>(code);
    return reply;
}

// The description is written where the firmware keeps it; the zero after it is the blank's.
void PutDescription(QByteArray& reply, int offset, const QByteArray& description)
{
    // Replacing as many bytes as are written keeps the reply's length and the offsets after it.
    reply.replace(offset, description.size(), description);
}

// Type 1 from 4.5.00 and type 4 from 4.2.00 keep the description in the reply to E4.
bool KeepsDescriptionInQueryReply(const TDeviceConfig& device)
{
    // One byte for each part makes versions compare as numbers: 4.5.0 gives 0x040500, which is
    // below 4.6.0 with 0x040600.
    const int version = device.major << 16 | device.minor << 8 | device.build;
    return (device.type == 1 && version >= 0x040500) || (device.type == 4 && version >= 0x040200);
}

} // namespace

TRequest ClassifyRequest(const QByteArray& datagram)
{
    if (datagram.size() < 4 || !datagram.startsWith(QByteArray(3, '\0')))
        return TRequest::Other;
    // A plain char may be signed, and 0xFC would then be negative and match no code.
    const auto code = static_cast<quint8>(datagram.at(3));
    // The length is left to IpSetupTarget, so a malformed command still reaches the simulator's
    // log.
    if (code == 0xFC)
        return TRequest::IpSetup;
    if (datagram.size() != 4)
        return TRequest::Other;
    switch (code) {
    case 0xF6:
        return TRequest::Discovery;
    case 0xE4:
        return TRequest::Query;
    case 0xE6:
        return TRequest::OldQuery;
    default:
        return TRequest::Other;
    }
}

QByteArray DiscoveryReply(const TDeviceConfig& device)
{
    QByteArray reply = Blank(DiscoveryLength, 0xF7);
    reply.replace(MacOffset, device.mac.size(), device.mac);
    return reply;
}

QByteArray QueryReply(const TDeviceConfig& device)
{
    QByteArray reply = Blank(QueryLength, 0xE5);
    if (KeepsDescriptionInQueryReply(device))
        PutDescription(reply, NewDescriptionOffset, device.description);
    // Five bytes in a fixed order, at offsets 82 to 86.
    const char version[] = {static_cast<char>(device.type), static_cast<char>(device.major),
                            static_cast<char>(device.minor), static_cast<char>(device.build),
                            static_cast<char>(device.subtype)};
    reply.replace(VersionOffset, sizeof version, version, sizeof version);
    return reply;
}

QByteArray OldQueryReply(const TDeviceConfig& device)
{
    QByteArray reply = Blank(QueryLength, 0xE7);
    PutDescription(reply, OldDescriptionOffset, device.description);
    return reply;
}

QByteArray Shaped(QByteArray reply, const TReplyFault& fault)
{
    if (fault.length >= 0)
        reply.resize(fault.length, '\0');
    return reply;
}

std::optional<QHostAddress> IpSetupTarget(const QByteArray& command, const QByteArray& mac)
{
    // The head fills bytes 0 to 13, the last two bytes of the MAC follow at 14 and the new address
    // at 16 to 19. The exact length check keeps the reads below inside the command.
    if (command.size() != IpSetupLength || !command.startsWith(IpSetupHead) ||
        command.mid(14, 2) != mac.right(2))
        return std::nullopt;
    const auto* ip = reinterpret_cast<const uchar*>(command.constData() + 16);
    return QHostAddress(quint32(ip[0]) << 24 | quint32(ip[1]) << 16 | quint32(ip[2]) << 8 | ip[3]);
}

std::optional<QHostAddress> ArpAssignTarget(const QByteArray& frame, const QByteArray& mac)
{
    const int ipStart = 14;
    const auto* bytes = reinterpret_cast<const uchar*>(frame.constData());
    // The size is tested first because the bytes are read in the same condition: 14 for the
    // Ethernet header and 20 for the shortest IPv4 header. Type 0x0800 is IPv4 and protocol 6 is
    // TCP.
    if (frame.size() < ipStart + 20 || frame.left(6) != mac || bytes[12] != 0x08 ||
        bytes[13] != 0x00 || bytes[ipStart + 9] != 6)
        return std::nullopt;
    // The low four bits count the IP header in units of four bytes: 0x45 gives 20, so TCP starts
    // at 34 and its flags are byte 47. Options move both, hence the second size check.
    const int tcpStart = ipStart + (bytes[ipStart] & 0x0F) * 4;
    const uchar syn = 0x02;
    if (frame.size() < tcpStart + 14 || (bytes[tcpStart + 13] & syn) == 0)
        return std::nullopt;
    // The destination address is at offset 16 of the IP header, within the 20 bytes checked above.
    const uchar* ip = bytes + ipStart + 16;
    return QHostAddress(quint32(ip[0]) << 24 | quint32(ip[1]) << 16 | quint32(ip[2]) << 8 | ip[3]);
}
