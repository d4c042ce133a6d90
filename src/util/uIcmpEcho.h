#pragma once

#include <QString>

class QHostAddress;

enum class TEchoOutcome
{
    Reply,
    NoReply,
    Unreachable,
    TimeExceeded,
    Failed
};

struct TEchoResult
{
    TEchoOutcome Outcome = TEchoOutcome::Failed;
    int RoundTripMs = -1; // with Reply: round trip in ms (never negative)
    QString Error;        // with Failed: why (cannot resolve, no ICMP socket, ...)
};

// Resolves host (dotted IPv4 or a host name) now, sends ONE ICMP echo request (56 data bytes,
// TTL 64) and waits up to timeoutMs for the reply to our own request; blocks without processing
// events.
TEchoResult IcmpEcho(const QString& host, int timeoutMs);

// The same for an IPv4 address that is already resolved; one implementation per platform.
TEchoResult IcmpEchoTo(const QHostAddress& address, int timeoutMs);

#ifdef Q_OS_LINUX
// The ways Linux offers, tried in this order by IcmpEchoTo: the first one the system allows is
// used. Each can be asked for alone, so that every way can be exercised where it is allowed.
enum class TEchoWay
{
    PingSocket,
    RawSocket,
    PingProgram
};
TEchoResult IcmpEchoBy(TEchoWay way, const QHostAddress& address, int timeoutMs);
#endif
