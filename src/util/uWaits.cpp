#include "util/uWaits.h"

#include "util/uIcmpEcho.h"
#include "util/uPlatform.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using TClock = std::chrono::steady_clock;

qint64 CurrentCount()
{
    return TClock::now().time_since_epoch().count();
}

void SleepMs(quint32 ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A name that does not resolve yet is an unanswered attempt, not a failure: the device's name
// may come back with the device.
std::optional<QHostAddress> ResolveIPv4(const QString& host)
{
    QHostAddress address;
    if (address.setAddress(host))
        return address.protocol() == QAbstractSocket::IPv4Protocol
                   ? std::optional<QHostAddress>(address)
                   : std::nullopt;
    const QHostInfo info = QHostInfo::fromName(host);
    for (const QHostAddress& found : info.addresses()) {
        if (found.protocol() == QAbstractSocket::IPv4Protocol)
            return found;
    }
    return std::nullopt;
}

bool Holds(const std::function<bool()>& condition)
{
    return condition && condition();
}

} // namespace

TStopWatch::TStopWatch()
    : m_frequency(TClock::period::den / TClock::period::num), m_startCount(CurrentCount())
{
}

double TStopWatch::ElapsedSeconds() const
{
    return double(CurrentCount() - m_startCount) / double(m_frequency);
}

void DelayExact(quint32 ms)
{
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    const TStopWatch watch;
    const Platform::TPriority previous = Platform::RaiseProcessPriority();
    SleepMs(ms - 1);
    while (ms > watch.ElapsedSeconds() * 1000) {
    }
    Platform::RestoreProcessPriority(previous);
}

void DelayPumping(quint32 ms, const std::function<bool()>& stopEarly)
{
    if (ms <= 11) {
        DelayExact(ms);
        return;
    }
    const TStopWatch watch;
    QEventLoop loop;
    // The thread sleeps until an event comes or the time is up, and stopEarly is asked each time
    // the handled events leave the loop about to wait again: waking every few milliseconds to
    // look costs a transfer on another thread as much as its own work on a small machine.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     &loop, [&] {
                         if (Holds(stopEarly))
                             loop.quit();
                     });
    QTimer end;
    end.setSingleShot(true);
    end.setTimerType(Qt::PreciseTimer);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A timer may fire a little early; the wait goes on for what is left.
    do {
        end.start(int(std::ceil(ms - watch.ElapsedSeconds() * 1000)));
        loop.exec();
    } while (ms > watch.ElapsedSeconds() * 1000 && !Holds(stopEarly));
}

int WaitForEchoSilence(const QString& host, int silentTries, quint32 limitMs,
                       const TPingWaitOptions& options, QString* error)
{
    const QDeadlineTimer limit(limitMs);
    int unanswered = 0;
    for (int attempt = 1; unanswered < silentTries && !Holds(options.StopEarly); ++attempt) {
        if (limit.hasExpired())
            return 1;
        if (options.OnAttempt)
            options.OnAttempt(attempt);
        const std::optional<QHostAddress> address = ResolveIPv4(host);
        if (!address) {
            ++unanswered;
            continue;
        }
        const TEchoResult result = IcmpEchoTo(*address, options.ReplyTimeoutMs);
        if (result.Outcome == TEchoOutcome::Failed) {
            if (error)
                *error = result.Error;
            return -1;
        }
        if (result.Outcome != TEchoOutcome::Reply) {
            ++unanswered;
            continue;
        }
        unanswered = 0;
        DelayPumping(options.PauseMs, options.StopEarly);
    }
    return 0;
}

int WaitForPingReply(const QString& host, int tries, const TPingWaitOptions& options,
                     QString* error)
{
    for (int attempt = 1; attempt <= tries + 1 && !Holds(options.StopEarly); ++attempt) {
        if (options.OnAttempt)
            options.OnAttempt(attempt);
        if (const std::optional<QHostAddress> address = ResolveIPv4(host)) {
            const TEchoResult result = IcmpEchoTo(*address, options.ReplyTimeoutMs);
            if (result.Outcome == TEchoOutcome::Reply)
                return 0;
            if (result.Outcome == TEchoOutcome::Failed) {
                if (error)
                    *error = result.Error;
                return -1;
            }
        }
        DelayPumping(options.PauseMs, options.StopEarly);
    }
    return 1;
}
