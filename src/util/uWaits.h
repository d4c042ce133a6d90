#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// Measures from its creation on the steady high-resolution clock.
class TStopWatch
{
public:
    TStopWatch();
    double ElapsedSeconds() const;

private:
    qint64 m_frequency;
    qint64 m_startCount;
};

// Blocks for ms milliseconds without processing events, spinning out the last one at high
// priority; 0 only yields the rest of the time slice.
void DelayExact(quint32 ms);

// Waits ms milliseconds while processing each event as it comes; up to 11 ms it spins instead.
// stopEarly, when given, is asked whenever the events at hand are handled, and ends the wait as
// soon as it holds.
void DelayPumping(quint32 ms, const std::function<bool()>& stopEarly = {});

struct TPingWaitOptions
{
    int ReplyTimeoutMs = 500;
    quint32 PauseMs = 500;
    // Told the number of each attempt (from 1) before it is sent.
    std::function<void(int attempt)> OnAttempt;
    // Asked before each attempt and during each pause; ends the wait as unanswered when it holds.
    std::function<bool()> StopEarly;
};

// Sends echo requests to host until silentTries in a row go unanswered, pausing after each
// answered one: 0 when the host fell silent so, 1 when it still answered after limitMs, -1 when
// echo requests cannot be sent (error then says why). A stop counts as silence.
int WaitForEchoSilence(const QString& host, int silentTries, quint32 limitMs,
                       const TPingWaitOptions& options = {}, QString* error = nullptr);

// Sends up to tries + 1 echo requests to host, pausing after each unanswered one: 0 when one was
// answered, 1 when none was, -1 when echo requests cannot be sent (error then says why).
int WaitForPingReply(const QString& host, int tries, const TPingWaitOptions& options = {},
                     QString* error = nullptr);
