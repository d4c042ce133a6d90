#ifndef NOMINMAX
#define NOMINMAX
#endif
// In this order: winsock2.h before anything brings the old winsock, and icmpapi.h needs the
// types of iphlpapi.h.
#include <winsock2.h>

#include <iphlpapi.h>

#include <icmpapi.h>

#include "util/uIcmpEcho.h"

#include <QByteArray>
#include <QHostAddress>
#include <QRandomGenerator>

#include <climits>
#include <cstring>
#include <optional>

namespace {

constexpr int PayloadSize = 56;
constexpr UCHAR Ttl = 64;

TEchoResult Failure(const QString& why)
{
    return {TEchoOutcome::Failed, -1, why};
}

// Closes the ICMP handle on every way out.
class TIcmpHandle
{
public:
    TIcmpHandle() : m_handle(::IcmpCreateFile()) {}
    ~TIcmpHandle()
    {
        if (IsOpen())
            ::IcmpCloseHandle(m_handle);
    }
    TIcmpHandle(const TIcmpHandle&) = delete;
    TIcmpHandle& operator=(const TIcmpHandle&) = delete;
    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// The service matches replies to requests itself; a random start of the payload lets us check
// that the data that came back is ours.
QByteArray Payload()
{
    QByteArray payload(PayloadSize, '\0');
    for (int i = 0; i < PayloadSize; ++i)
        payload[i] = char(i < 8 ? QRandomGenerator::global()->bounded(256) : i);
    return payload;
}

// What an IP_* status of the echo service says; empty for a status that is a failure.
std::optional<TEchoOutcome> OutcomeOf(ULONG status)
{
    switch (status) {
    case IP_REQ_TIMED_OUT:
        return TEchoOutcome::NoReply;
    case IP_DEST_NET_UNREACHABLE:
    case IP_DEST_HOST_UNREACHABLE:
    case IP_DEST_PROT_UNREACHABLE:
    case IP_DEST_PORT_UNREACHABLE:
    case IP_BAD_ROUTE:
        return TEchoOutcome::Unreachable;
    case IP_TTL_EXPIRED_TRANSIT:
    case IP_TTL_EXPIRED_REASSEM:
        return TEchoOutcome::TimeExceeded;
    default:
        return std::nullopt;
    }
}

TEchoResult FromStatus(ULONG status)
{
    if (const std::optional<TEchoOutcome> outcome = OutcomeOf(status))
        return {*outcome, -1, QString()};
    return Failure(QStringLiteral("ICMP echo failed with status %1").arg(status));
}

TEchoResult Judge(const ICMP_ECHO_REPLY& reply, IPAddr target, const QByteArray& payload)
{
    if (reply.Status != IP_SUCCESS)
        return FromStatus(reply.Status);
    const bool ours = reply.Address == target && reply.DataSize == PayloadSize &&
                      std::memcmp(reply.Data, payload.constData(), PayloadSize) == 0;
    if (!ours)
        return {TEchoOutcome::NoReply, -1, QString()};
    return {TEchoOutcome::Reply, int(qMin<ULONG>(reply.RoundTripTime, INT_MAX)), QString()};
}

} // namespace

TEchoResult IcmpEchoTo(const QHostAddress& address, int timeoutMs)
{
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return Failure(QStringLiteral("Not an IPv4 address: %1").arg(address.toString()));
    const TIcmpHandle icmp;
    if (!icmp.IsOpen())
        return Failure(
            QStringLiteral("Cannot open the ICMP echo service (error %1)").arg(::GetLastError()));
    const IPAddr target = htonl(address.toIPv4Address());
    QByteArray payload = Payload();
    IP_OPTION_INFORMATION options = {};
    options.Ttl = Ttl;
    // Room for one reply with our data, an ICMP error's 8 quoted bytes, and the status block
    // (at most 16 bytes) that the service may put after them.
    QByteArray replies(int(sizeof(ICMP_ECHO_REPLY)) + PayloadSize + 8 + 16, '\0');
    const DWORD count = ::IcmpSendEcho2(icmp.Get(), nullptr, nullptr, nullptr, target,
                                        payload.data(), WORD(PayloadSize), &options, replies.data(),
                                        DWORD(replies.size()), DWORD(qMax(1, timeoutMs)));
    if (count == 0)
        return FromStatus(::GetLastError());
    ICMP_ECHO_REPLY reply;
    std::memcpy(&reply, replies.constData(), sizeof reply);
    return Judge(reply, target, payload);
}
