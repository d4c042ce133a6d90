#include "ipassign/uAddressVerify.h"

#include "device/uAdapterPorts.h"
#include "device/uDeviceDiscovery.h"
#include "device/uDeviceReplies.h"
#include "device/uSearchReport.h"
#include "ipassign/uAddressCheck.h"
#include "util/uErrors.h"
#include "util/uMiscUtils.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <optional>

namespace {

const int DiscoveryIntervalMs = 500;
const quint16 ConfigurationPort = 30718;
// How long one receive waits, so that a stop is seen soon.
const int ReceiveSliceMs = 100;

// Sends the discovery request through every adapter; empty when it left through at least one.
QString BroadcastThroughAll(TAdapterPorts& ports)
{
    // With two adapters, one failure gives an empty text and two failures give two lines. No
    // adapters at all also gives an empty text, so callers rule that case out first.
    const QList<TAdapterFailure> failures = BroadcastDiscovery(ports);
    if (failures.size() < ports.Adapters().size())
        return QString();
    return FailureLines(ports.Adapters(), failures).join(QLatin1Char('\n'));
}

// The next datagram within the slice; nothing for none, and for one that could not be read.
std::optional<TAdapterDatagram> ReceiveSlice(TAdapterPorts& ports, const QDeadlineTimer& round)
{
    // Cut to what is left of the round, so that a slice begun 30 ms before its end does not
    // overrun it.
    const QDeadlineTimer slice = qMin(QDeadlineTimer(ReceiveSliceMs), round);
    try {
        if (std::optional<TAdapterDatagram> datagram = ports.Receive(int(slice.remainingTime())))
            return datagram;
    } catch (const EDovrelError&) {
        // A zero-length datagram or a socket's error report says nothing about the device.
    }
    // No socket open, or one that keeps failing: the slice passes all the same.
    QThread::msleep(static_cast<unsigned long>(slice.remainingTime()));
    return std::nullopt;
}

// 850 becomes "850 ms", 2340 becomes "2.3 s".
QString Duration(qint64 ms)
{
    if (ms < 1000)
        return QStringLiteral("%1 ms").arg(ms);
    return QStringLiteral("%1 s").arg(QString::number(ms / 1000.0, 'f', 1));
}

// The order matters: facts come first and the guess last. If no request went out, silence says
// nothing about the device, so that failure outranks the other reasons.
QString NoAnswerReason(const QString& ip, const QByteArray& mac, const TDeviceAnswer& answer)
{
    const QList<TAdapter>& adapters = answer.Adapters;
    if (!answer.Failure.isEmpty())
        return answer.Failure;
    if (!answer.OtherAddress.isEmpty())
        return QStringLiteral("It still answers at %1, so it did not take the new address.")
            .arg(answer.OtherAddress);
    if (!InAnySubnet(QHostAddress(ip), adapters))
        return QStringLiteral("%1 lies outside every network of this computer (%2), so its "
                              "answers cannot reach this computer.")
            .arg(ip, NetworksText(adapters));
    return QStringLiteral("Nothing answered with its MAC address %1: the device did not take the "
                          "address, or that MAC address is not the device's.")
        .arg(MACText(mac, QLatin1Char('-')));
}

} // namespace

TDeviceAnswer WaitForDevice(const QString& ip, const QByteArray& mac, const std::atomic_bool& stop,
                            const QByteArray& command)
{
    const QHostAddress address(ip);
    TDeviceAnswer answer;
    answer.Adapters = SearchAdapters();
    // Without an adapter nothing can come; there is nothing to wait for.
    if (answer.Adapters.isEmpty())
        return answer;
    TAdapterPorts ports(answer.Adapters);
    QElapsedTimer elapsed;
    elapsed.start();
    QElapsedTimer sinceCommand;
    sinceCommand.start();
    const QDeadlineTimer limit(DeviceAnswerLimitMs);
    while (!answer.Answered && !limit.hasExpired() && !stop) {
        answer.Failure = BroadcastThroughAll(ports);
        const QDeadlineTimer round = qMin(QDeadlineTimer(DiscoveryIntervalMs), limit);
        while (!answer.Answered && !round.hasExpired() && !stop) {
            const std::optional<TAdapterDatagram> reply = ReceiveSlice(ports, round);
            if (!reply)
                continue;
            const QByteArray replyMAC = DiscoveryReplyMAC(reply->Data);
            if (replyMAC.isEmpty() || replyMAC != mac)
                continue;
            if (QHostAddress(reply->PeerIP) == address) {
                answer.Answered = true;
                continue;
            }
            answer.OtherAddress = reply->PeerIP;
            // It is the same command for the same MAC: sent again, it cannot move another device.
            if (!command.isEmpty() && answer.SentAgain < CommandResends &&
                sinceCommand.elapsed() >= CommandSpacingMs) {
                ports.Broadcast(command, ConfigurationPort);
                ++answer.SentAgain;
                sinceCommand.start();
            }
        }
    }
    answer.Stopped = !answer.Answered && stop;
    answer.ElapsedMs = elapsed.elapsed();
    return answer;
}

TDeviceAnswer TDeviceAnswerWait::Run(const QString& ip, const QByteArray& mac,
                                     const QByteArray& command)
{
    return WaitForDevice(ip, mac, m_stop, command);
}

QString ChangeReportText(const QString& doneText, const QString& ip, const QByteArray& mac,
                         const TDeviceAnswer& answer)
{
    const QString found = DeviceAnswerText(ip, mac, answer);
    return answer.Answered ? doneText + QLatin1Char('\n') + found : found;
}

QString AddressMoveText(const TAddressMove& move)
{
    const QString mac = MACText(move.MAC, QLatin1Char('-'));
    if (move.OldIP.isEmpty())
        return QStringLiteral("Device %1: now %2, answers.").arg(mac, move.NewIP);
    return QStringLiteral("Device %1: %2 -> %3, answers.").arg(mac, move.OldIP, move.NewIP);
}

QByteArray MACAnsweringAt(const QString& ip, int waitMs)
{
    const QHostAddress address(ip);
    TAdapterPorts ports(SearchAdapters());
    // The adapters are tested first because BroadcastThroughAll gives an empty text for none of
    // them, just as it does for success.
    if (ports.Adapters().isEmpty() || !BroadcastThroughAll(ports).isEmpty())
        return QByteArray();
    const QDeadlineTimer limit(waitMs);
    while (!limit.hasExpired()) {
        const std::optional<TAdapterDatagram> reply = ReceiveSlice(ports, limit);
        // Replies from other addresses are passed over and listening goes on until the limit, as a
        // broadcast may be answered by many devices.
        if (reply && QHostAddress(reply->PeerIP) == address) {
            const QByteArray mac = DiscoveryReplyMAC(reply->Data);
            if (!mac.isEmpty())
                return mac;
        }
    }
    return QByteArray();
}

QString WaitingText(const QString& ip)
{
    return QStringLiteral("Waiting for the device at %1 ...").arg(ip);
}

QString WaitingCountdownText(const QString& ip, qint64 msLeft)
{
    // A second begun is a second left, so that the count shows 15 at the start and 0 only at the
    // end.
    const qint64 seconds = msLeft > 0 ? (msLeft + 999) / 1000 : 0;
    return WaitingText(ip) + QStringLiteral(" %1 s left").arg(seconds);
}

QString DeviceAnswerText(const QString& ip, const QByteArray& mac, const TDeviceAnswer& answer)
{
    const QString sentAgain =
        answer.SentAgain == 0
            ? QString()
            : QStringLiteral(" The command was sent %1 times, as the device still answered at %2.")
                  .arg(answer.SentAgain + 1)
                  .arg(answer.OtherAddress);
    if (answer.Answered)
        return QStringLiteral("The device answers at %1. It answered %2.")
                   .arg(ip, answer.ElapsedMs < 1
                                ? QStringLiteral("within 1 ms")
                                : QStringLiteral("after ") + Duration(answer.ElapsedMs)) +
               sentAgain;
    if (answer.Adapters.isEmpty())
        return QStringLiteral("The device at %1 could not be asked: %2.").arg(ip, NoAdapterText);
    if (answer.Stopped)
        return QStringLiteral("The command was sent, but the wait for the device at %1 was "
                              "cancelled after %2, so it is not known whether the device answers "
                              "there.")
            .arg(ip, Duration(answer.ElapsedMs));
    return QStringLiteral(
               "The command was sent, but the device did not answer at %1 within %2 s.\n")
               .arg(ip)
               .arg(DeviceAnswerLimitMs / 1000) +
           NoAnswerReason(ip, mac, answer) + sentAgain;
}
