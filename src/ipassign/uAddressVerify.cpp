#include "ipassign/uAddressVerify.h"

#include "ipassign/uAddressCheck.h"
#include "ipassign/uIPSetup.h"
#include "util/uMiscUtils.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QUdpSocket>

#include <memory>
#include <vector>

namespace {

const quint16 DevicePort = 30718;
const QString DiscoveryRequest = QStringLiteral("000000F6");
const int DiscoveryIntervalMs = 500;
const int DiscoveryReplyLength = 30;
const int MACOffset = 24;
// How long one socket is watched before the next gets its turn, and a stop is seen.
const int WatchSliceMs = 20;

// One socket bound to each adapter's address: a broadcast from it leaves through that adapter, and
// the replies come back to it.
class TAdapterSockets
{
public:
    explicit TAdapterSockets(const QList<TAdapter>& adapters)
    {
        for (const TAdapter& adapter : adapters) {
            auto socket = std::make_unique<QUdpSocket>();
            if (socket->bind(adapter.Address, 0))
                m_sockets.push_back(std::move(socket));
            else
                m_failures.append(adapter.Name + QStringLiteral(": ") + socket->errorString());
        }
    }

    // Empty when the request left through at least one adapter, or what went wrong.
    QString Broadcast(const QByteArray& request)
    {
        QStringList failures = m_failures;
        for (const auto& socket : m_sockets) {
            if (socket->writeDatagram(request, QHostAddress::Broadcast, DevicePort) < 0)
                failures.append(socket->errorString());
        }
        if (failures.size() < qsizetype(m_sockets.size()) + m_failures.size())
            return QString();
        return failures.isEmpty()
                   ? QStringLiteral("this computer has no network adapter that is up")
                   : failures.join(QStringLiteral("; "));
    }

    // Every datagram that arrives until the deadline or a stop, handed to take until it returns
    // true.
    template <class TTake>
    bool Receive(const QDeadlineTimer& deadline, const std::atomic_bool& stop, TTake take)
    {
        while (!deadline.hasExpired() && !stop) {
            for (const auto& socket : m_sockets) {
                if (!socket->hasPendingDatagrams() && !socket->waitForReadyRead(WatchSliceMs))
                    continue;
                QHostAddress sender;
                QByteArray datagram(int(socket->pendingDatagramSize()), Qt::Uninitialized);
                const qint64 size = socket->readDatagram(datagram.data(), datagram.size(), &sender);
                if (size >= 0 && take(datagram.left(size), sender))
                    return true;
            }
            if (m_sockets.empty())
                QThread::msleep(WatchSliceMs);
        }
        return false;
    }

private:
    std::vector<std::unique_ptr<QUdpSocket>> m_sockets;
    QStringList m_failures;
};

QString Duration(qint64 ms)
{
    if (ms < 1000)
        return QStringLiteral("%1 ms").arg(ms);
    return QStringLiteral("%1 s").arg(QString::number(ms / 1000.0, 'f', 1));
}

QString NoAnswerReason(const QString& ip, const QByteArray& mac, const TDeviceAnswer& answer)
{
    const QList<TAdapter>& adapters = answer.Adapters;
    if (!answer.Failure.isEmpty())
        return QStringLiteral("The requests could not be sent: %1.").arg(answer.Failure);
    if (!answer.OtherAddress.isEmpty())
        return QStringLiteral("It still answers at %1, so it did not take the new address.")
            .arg(answer.OtherAddress);
    if (!InAnySubnet(QHostAddress(ip), adapters))
        return QStringLiteral("%1 lies outside every network of this computer (%2), so its "
                              "answers cannot reach this computer.")
            .arg(ip, adapters.isEmpty() ? QStringLiteral("none is up") : NetworksText(adapters));
    return QStringLiteral("Nothing answered with its MAC address %1: the device did not take the "
                          "address, or that MAC address is not the device's.")
        .arg(MACText(mac, QLatin1Char('-')));
}

} // namespace

TDeviceAnswer WaitForDevice(const QString& ip, const QByteArray& mac, const std::atomic_bool& stop)
{
    const QHostAddress address(ip);
    const QByteArray request = HexToBytes(DiscoveryRequest);
    TDeviceAnswer answer;
    answer.Adapters = SearchAdapters();
    TAdapterSockets sockets(answer.Adapters);
    QElapsedTimer elapsed;
    elapsed.start();
    const QDeadlineTimer limit(DeviceAnswerLimitMs);
    const auto take = [&](const QByteArray& reply, const QHostAddress& sender) {
        if (reply.size() != DiscoveryReplyLength || reply.mid(MACOffset) != mac)
            return false;
        if (sender.isEqual(address, QHostAddress::ConvertV4MappedToIPv4))
            return answer.Answered = true;
        answer.OtherAddress = sender.toString();
        return false;
    };
    while (!limit.hasExpired() && !stop) {
        answer.Failure = sockets.Broadcast(request);
        const QDeadlineTimer round = qMin(QDeadlineTimer(DiscoveryIntervalMs), limit);
        if (sockets.Receive(round, stop, take))
            break;
    }
    answer.Stopped = !answer.Answered && stop;
    answer.ElapsedMs = elapsed.elapsed();
    return answer;
}

TDeviceAnswer TDeviceAnswerWait::Run(const QString& ip, const QByteArray& mac)
{
    m_stop = false;
    TDeviceAnswer answer;
    // A thread of its own, made here: it starts in this thread's network namespace, which a pooled
    // thread made earlier need not share.
    std::unique_ptr<QThread> worker(
        QThread::create([&] { answer = WaitForDevice(ip, mac, m_stop); }));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    // The loop also ends when the application quits; the wait must not outlive answer.
    m_stop = true;
    worker->wait();
    return answer;
}

QString WaitingText(const QString& ip)
{
    return QStringLiteral("Waiting for the device at %1 ...").arg(ip);
}

QString DeviceAnswerText(const QString& ip, const QByteArray& mac, const TDeviceAnswer& answer)
{
    if (answer.Answered)
        return QStringLiteral("The device answers at %1. It answered after %2.")
            .arg(ip, Duration(answer.ElapsedMs));
    if (answer.Stopped)
        return QStringLiteral("The wait for the device at %1 was cancelled after %2, so it is "
                              "not known whether the device answers there.")
            .arg(ip, Duration(answer.ElapsedMs));
    return QStringLiteral("The device did not answer at %1 within %2 s.\n")
               .arg(ip)
               .arg(DeviceAnswerLimitMs / 1000) +
           NoAnswerReason(ip, mac, answer);
}
