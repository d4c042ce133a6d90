#include "util/uIcmpEcho.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int PayloadSize = 56;
constexpr int Ttl = 64;
constexpr int HeaderSize = 8;
constexpr quint8 EchoReply = 0;
constexpr quint8 DestinationUnreachable = 3;
constexpr quint8 EchoRequest = 8;
constexpr quint8 TimeExceeded = 11;

TEchoResult Failure(const QString& why)
{
    return {TEchoOutcome::Failed, -1, why};
}

TEchoResult Outcome(TEchoOutcome outcome)
{
    return {outcome, -1, QString()};
}

// Closes the socket on every way out.
class TSocket
{
public:
    explicit TSocket(int fd) : m_fd(fd) {}
    ~TSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

quint16 ReadBe16(const QByteArray& bytes, int at)
{
    return quint16(quint8(bytes[at]) << 8 | quint8(bytes[at + 1]));
}

void WriteBe16(QByteArray& bytes, int at, quint16 value)
{
    bytes[at] = char(value >> 8);
    bytes[at + 1] = char(value & 0xFF);
}

quint16 Checksum(const QByteArray& bytes)
{
    quint32 sum = 0;
    for (int i = 0; i + 1 < bytes.size(); i += 2)
        sum += ReadBe16(bytes, i);
    if (bytes.size() % 2)
        sum += quint8(bytes.back()) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

// One request: identifier and sequence are random so that a late answer to an earlier request
// (ours or another program's) is not taken for the answer to this one; the payload proves it.
struct TRequest
{
    quint16 Id = 0;
    quint16 Sequence = 0;
    QByteArray Payload;

    TRequest()
    {
        QRandomGenerator* random = QRandomGenerator::global();
        Id = quint16(random->bounded(1, 0x10000));
        Sequence = quint16(random->bounded(1, 0x10000));
        Payload.resize(PayloadSize);
        for (int i = 0; i < PayloadSize; ++i)
            Payload[i] = char(i < 8 ? random->bounded(256) : i);
    }

    QByteArray Packet() const
    {
        QByteArray packet(HeaderSize, '\0');
        packet[0] = char(EchoRequest);
        WriteBe16(packet, 4, Id);
        WriteBe16(packet, 6, Sequence);
        packet += Payload;
        WriteBe16(packet, 2, Checksum(packet));
        return packet;
    }

    // icmp holds an ICMP message from its header on; a ping socket rewrites the identifier.
    bool IsReplyTo(const QByteArray& icmp, bool checkId) const
    {
        return icmp.size() == HeaderSize + PayloadSize && quint8(icmp[0]) == EchoReply &&
               (!checkId || ReadBe16(icmp, 4) == Id) && ReadBe16(icmp, 6) == Sequence &&
               icmp.mid(HeaderSize) == Payload;
    }
};

sockaddr_in SocketAddress(const QHostAddress& address)
{
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address.toIPv4Address());
    return to;
}

QString SystemError(const QString& what, int error)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error)));
}

// The routing table may refuse the address before anything leaves: no route, an unreachable or
// prohibit route (EACCES), or a blackhole route (EINVAL). For the caller all of these say the
// address cannot be reached, as an ICMP destination-unreachable would.
bool IsRouteRefusal(int error)
{
    return error == ENETUNREACH || error == EHOSTUNREACH || error == EACCES || error == EINVAL;
}

// Empty when sent; otherwise the outcome that ends the attempt.
std::optional<TEchoResult> Send(int fd, const QHostAddress& address, const QByteArray& packet)
{
    const sockaddr_in to = SocketAddress(address);
    if (::sendto(fd, packet.constData(), size_t(packet.size()), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to) == packet.size())
        return std::nullopt;
    const int error = errno;
    if (IsRouteRefusal(error))
        return Outcome(TEchoOutcome::Unreachable);
    return Failure(SystemError(QStringLiteral("Cannot send the ICMP echo request"), error));
}

// Waits for the socket until the deadline; false when the time is up.
bool WaitReadable(int fd, const QElapsedTimer& clock, int timeoutMs, short* events)
{
    pollfd entry = {fd, POLLIN, 0};
    for (;;) {
        const int left = int(qMax<qint64>(0, timeoutMs - clock.elapsed()));
        const int ready = ::poll(&entry, 1, left);
        if (ready > 0) {
            *events = entry.revents;
            return true;
        }
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

TEchoResult Reply(const QElapsedTimer& clock)
{
    return {TEchoOutcome::Reply, int(qMax<qint64>(0, clock.elapsed())), QString()};
}

std::optional<TEchoOutcome> ErrorOutcome(quint8 icmpType)
{
    if (icmpType == DestinationUnreachable)
        return TEchoOutcome::Unreachable;
    if (icmpType == TimeExceeded)
        return TEchoOutcome::TimeExceeded;
    return std::nullopt;
}

// An ICMP error that the kernel queued for a ping socket; it quotes the start of our request.
std::optional<TEchoOutcome> ReadQueuedError(int fd, const TRequest& request)
{
    char data[HeaderSize + PayloadSize];
    char control[512];
    iovec part = {data, sizeof data};
    msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t length = ::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (length < 0) {
        // A pending error without a queued message would keep poll reporting it: take it.
        int pending = 0;
        socklen_t size = sizeof pending;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size);
        return std::nullopt;
    }
    if (length < HeaderSize)
        return std::nullopt;
    if (ReadBe16(QByteArray(data, HeaderSize), 6) != request.Sequence)
        return std::nullopt;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR)
            continue;
        sock_extended_err error;
        std::memcpy(&error, CMSG_DATA(c), sizeof error);
        if (error.ee_origin == SO_EE_ORIGIN_ICMP)
            return ErrorOutcome(error.ee_type);
        if (error.ee_origin == SO_EE_ORIGIN_LOCAL && IsRouteRefusal(int(error.ee_errno)))
            return TEchoOutcome::Unreachable;
    }
    return std::nullopt;
}

QByteArray Receive(int fd)
{
    QByteArray buffer(1500, '\0');
    const ssize_t length = ::recv(fd, buffer.data(), size_t(buffer.size()), MSG_DONTWAIT);
    buffer.resize(length > 0 ? int(length) : 0);
    return buffer;
}

// Empty when the socket type is not allowed here, so that the next way may be tried.
std::optional<int> OpenIcmpSocket(int type, QString* error)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0)
        return fd;
    const int code = errno;
    if (code == EACCES || code == EPERM || code == EPROTONOSUPPORT || code == ESOCKTNOSUPPORT)
        return std::nullopt;
    *error = SystemError(QStringLiteral("Cannot open an ICMP socket"), code);
    return -1;
}

bool SetTtl(int fd)
{
    const int ttl = Ttl;
    return ::setsockopt(fd, SOL_IP, IP_TTL, &ttl, sizeof ttl) == 0;
}

// A raw socket sees every ICMP message of the host: only ours, by source, identifier, sequence
// and payload, or an error that quotes our request to this address, counts.
std::optional<TEchoResult> JudgeRaw(const QByteArray& packet, const TRequest& request,
                                    const QHostAddress& address, const QElapsedTimer& clock)
{
    if (packet.size() < 20)
        return std::nullopt;
    const int ipLength = (quint8(packet[0]) & 0x0F) * 4;
    const QByteArray icmp = packet.mid(ipLength);
    if (icmp.size() < HeaderSize)
        return std::nullopt;
    const quint32 source = quint32(ReadBe16(packet, 12)) << 16 | ReadBe16(packet, 14);
    if (request.IsReplyTo(icmp, true) && source == address.toIPv4Address())
        return Reply(clock);
    const std::optional<TEchoOutcome> error = ErrorOutcome(quint8(icmp[0]));
    const QByteArray quoted = icmp.mid(HeaderSize);
    if (!error || quoted.size() < 20)
        return std::nullopt;
    const int quotedIpLength = (quint8(quoted[0]) & 0x0F) * 4;
    const QByteArray quotedIcmp = quoted.mid(quotedIpLength);
    const quint32 target = quint32(ReadBe16(quoted, 16)) << 16 | ReadBe16(quoted, 18);
    if (quint8(quoted[9]) != IPPROTO_ICMP || target != address.toIPv4Address() ||
        quotedIcmp.size() < HeaderSize || quint8(quotedIcmp[0]) != EchoRequest ||
        ReadBe16(quotedIcmp, 4) != request.Id || ReadBe16(quotedIcmp, 6) != request.Sequence)
        return std::nullopt;
    return Outcome(*error);
}

// One request on an ICMP socket of the given type: set up, send, then judge what arrives until
// one thing answers the request or the time is up. Empty when the type is not allowed here.
template <typename TSetUp, typename TJudge>
std::optional<TEchoResult> Exchange(int type, const QHostAddress& address, int timeoutMs,
                                    TSetUp setUp, TJudge judge)
{
    QString error;
    const std::optional<int> opened = OpenIcmpSocket(type, &error);
    if (!opened)
        return std::nullopt;
    if (*opened < 0)
        return Failure(error);
    const TSocket socket(*opened);
    if (!SetTtl(socket.fd()) || !setUp(socket.fd()))
        return Failure(SystemError(QStringLiteral("Cannot set up the ICMP socket"), errno));

    const TRequest request;
    QElapsedTimer clock;
    clock.start();
    if (const auto refused = Send(socket.fd(), address, request.Packet()))
        return *refused;
    short events = 0;
    while (WaitReadable(socket.fd(), clock, timeoutMs, &events)) {
        if (const std::optional<TEchoResult> judged = judge(socket.fd(), events, request, clock))
            return *judged;
    }
    return Outcome(TEchoOutcome::NoReply);
}

// The kernel gives a ping socket only the replies to its own identifier, and the ICMP errors
// about its requests through the error queue.
std::optional<TEchoResult> EchoByPingSocket(const QHostAddress& address, int timeoutMs)
{
    const auto setUp = [](int fd) {
        const int on = 1;
        return ::setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on) == 0;
    };
    const auto judge = [](int fd, short events, const TRequest& request,
                          const QElapsedTimer& clock) -> std::optional<TEchoResult> {
        if (events & POLLERR) {
            if (const std::optional<TEchoOutcome> outcome = ReadQueuedError(fd, request))
                return Outcome(*outcome);
            return std::nullopt;
        }
        if (request.IsReplyTo(Receive(fd), false))
            return Reply(clock);
        return std::nullopt;
    };
    return Exchange(SOCK_DGRAM, address, timeoutMs, setUp, judge);
}

std::optional<TEchoResult> EchoByRawSocket(const QHostAddress& address, int timeoutMs)
{
    // Only replies and the two errors reach us, not our own request going out on loopback.
    const auto setUp = [](int fd) {
        const icmp_filter filter = {
            ~((1u << EchoReply) | (1u << DestinationUnreachable) | (1u << TimeExceeded))};
        return ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) == 0;
    };
    const auto judge = [&address](int fd, short, const TRequest& request,
                                  const QElapsedTimer& clock) {
        return JudgeRaw(Receive(fd), request, address, clock);
    };
    return Exchange(SOCK_RAW, address, timeoutMs, setUp, judge);
}

// ping prints "... time=0.045 ms" for a reply and names an ICMP error in words; a route that
// refuses the address ends it at once with "ping: connect: ...".
TEchoResult JudgePingOutput(const QString& output, int exitCode)
{
    static const QRegularExpression time(QStringLiteral("time[=<]([0-9.]+) ms"));
    const QRegularExpressionMatch match = time.match(output);
    if (exitCode == 0 && match.hasMatch())
        return {TEchoOutcome::Reply, qMax(0, qRound(match.captured(1).toDouble())), QString()};
    if (output.contains(QLatin1String("Time to live exceeded")))
        return Outcome(TEchoOutcome::TimeExceeded);
    if (output.contains(QLatin1String("Unreachable")) ||
        output.contains(QLatin1String("connect: ")))
        return Outcome(TEchoOutcome::Unreachable);
    if (exitCode == 1)
        return Outcome(TEchoOutcome::NoReply);
    return Failure(QStringLiteral("ping failed: %1").arg(output.trimmed()));
}

TEchoResult EchoByPingProgram(const QHostAddress& address, int timeoutMs)
{
    QProcess ping;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    ping.setProcessEnvironment(environment);
    ping.setProcessChannelMode(QProcess::MergedChannels);
    const QString seconds = QString::number(qMax(1, timeoutMs) / 1000.0, 'f', 3);
    ping.start(QStringLiteral("ping"),
               {QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("1"),
                QStringLiteral("-t"), QString::number(Ttl), QStringLiteral("-s"),
                QString::number(PayloadSize), QStringLiteral("-W"), seconds, address.toString()});
    if (!ping.waitForStarted())
        return Failure(QStringLiteral("No ICMP socket is allowed and ping cannot be started: %1")
                           .arg(ping.errorString()));
    // ping keeps to its own time-out; the margin covers its start and its exit.
    if (!ping.waitForFinished(timeoutMs + 2000)) {
        ping.kill();
        ping.waitForFinished();
        return Outcome(TEchoOutcome::NoReply);
    }
    if (ping.exitStatus() != QProcess::NormalExit)
        return Failure(QStringLiteral("ping ended abnormally"));
    return JudgePingOutput(QString::fromLocal8Bit(ping.readAll()), ping.exitCode());
}

TEchoResult NotIPv4(const QHostAddress& address)
{
    return Failure(QStringLiteral("Not an IPv4 address: %1").arg(address.toString()));
}

TEchoResult NotAllowed(const char* what)
{
    return Failure(QStringLiteral("%1 is not allowed here").arg(QLatin1String(what)));
}

} // namespace

TEchoResult IcmpEchoBy(TEchoWay way, const QHostAddress& address, int timeoutMs)
{
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return NotIPv4(address);
    switch (way) {
    case TEchoWay::PingSocket:
        return EchoByPingSocket(address, timeoutMs).value_or(NotAllowed("An ICMP ping socket"));
    case TEchoWay::RawSocket:
        return EchoByRawSocket(address, timeoutMs).value_or(NotAllowed("A raw ICMP socket"));
    case TEchoWay::PingProgram:
        return EchoByPingProgram(address, timeoutMs);
    }
    return Failure(QStringLiteral("Unknown way of sending ICMP echo"));
}

TEchoResult IcmpEchoTo(const QHostAddress& address, int timeoutMs)
{
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return NotIPv4(address);
    if (const auto result = EchoByPingSocket(address, timeoutMs))
        return *result;
    if (const auto result = EchoByRawSocket(address, timeoutMs))
        return *result;
    return EchoByPingProgram(address, timeoutMs);
}
