/*
 * Checks the stop watch, the delays and the ping wait against real elapsed time. Lower limits are
 * tight, because a wait must not end early, while upper limits leave wide room for a busy machine.
 * The data-driven tests get their rows from the slot of the same name ending in _data, which Qt
 * Test runs first. Callbacks handed to the waits write to locals of the test, which then show how
 * often or whether they ran.
 */
#include "support/NetIsolation.h"
#include "util/uPlatform.h"
#include "util/uWaits.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/resource.h>
#endif

class tst_Waits : public QObject
{
    Q_OBJECT

private slots:
    void stopWatchCounts();
    void delayExactWaitsAtLeast_data();
    void delayExactWaitsAtLeast();
    void priorityRestored();
    void pumpingOnlyAbove11ms_data();
    void pumpingOnlyAbove11ms();
    void pumpingStopsEarly();
    void pingAnsweredAtOnce();
    void pingAttemptsCounted_data();
    void pingAttemptsCounted();
};

void tst_Waits::stopWatchCounts()
{
    const TStopWatch watch;
    const double first = watch.ElapsedSeconds();
    QTest::qSleep(20);
    const double second = watch.ElapsedSeconds();
    QVERIFY(first >= 0);
    // The 20 ms sleep may measure up to 1 ms short.
    QVERIFY(second >= first + 0.019);
    QVERIFY(second < 5);
}

void tst_Waits::delayExactWaitsAtLeast_data()
{
    QTest::addColumn<quint32>("ms");
    // With 0 the lower limit always holds, so this row can only fail by taking 1000 ms or more.
    QTest::addRow("0 only yields") << 0u;
    QTest::addRow("1 spins out the millisecond") << 1u;
    QTest::addRow("11") << 11u;
}

void tst_Waits::delayExactWaitsAtLeast()
{
    QFETCH(quint32, ms);
    const TStopWatch watch;
    DelayExact(ms);
    const double elapsedMs = watch.ElapsedSeconds() * 1000;
    QVERIFY2(elapsedMs >= ms, qPrintable(QString::number(elapsedMs)));
    QVERIFY2(elapsedMs < ms + 1000, qPrintable(QString::number(elapsedMs)));
}

void tst_Waits::priorityRestored()
{
#ifdef Q_OS_WIN
    const DWORD before = GetPriorityClass(GetCurrentProcess());
    DelayExact(5);
    QCOMPARE(GetPriorityClass(GetCurrentProcess()), before);
    // The raise itself: the class goes to high and back.
    const Platform::TPriority previous = Platform::RaiseProcessPriority();
    // QCOMPARE needs both sides to be of one type, hence the cast of the macro.
    QCOMPARE(GetPriorityClass(GetCurrentProcess()), DWORD(HIGH_PRIORITY_CLASS));
    Platform::RestoreProcessPriority(previous);
    QCOMPARE(GetPriorityClass(GetCurrentProcess()), before);
#else
    const int before = getpriority(PRIO_PROCESS, 0);
    DelayExact(5);
    QCOMPARE(getpriority(PRIO_PROCESS, 0), before);
#endif
}

void tst_Waits::pumpingOnlyAbove11ms_data()
{
    QTest::addColumn<quint32>("ms");
    QTest::addColumn<bool>("eventsProcessed");
    // 11 and 12 sit on either side of the switch from spinning to processing events.
    QTest::addRow("11 ms spins") << 11u << false;
    QTest::addRow("12 ms processes events") << 12u << true;
    QTest::addRow("1000 ms processes events") << 1000u << true;
}

void tst_Waits::pumpingOnlyAbove11ms()
{
    QFETCH(quint32, ms);
    QFETCH(bool, eventsProcessed);
    bool processed = false;
    // A queued call runs only when events are processed, so the flag tells whether the delay did
    // that.
    QMetaObject::invokeMethod(
        this, [&] { processed = true; }, Qt::QueuedConnection);
    const TStopWatch watch;
    DelayPumping(ms);
    QVERIFY(watch.ElapsedSeconds() * 1000 >= ms);
    QCOMPARE(processed, eventsProcessed);
    // After the 11 ms row the call is still pending and refers to a local; it is delivered here,
    // while that local exists.
    QCoreApplication::processEvents();
}

void tst_Waits::pumpingStopsEarly()
{
    bool stop = false;
    // The timer also needs the delay to process events: without them stop stays false.
    QTimer::singleShot(50, this, [&] { stop = true; });
    const TStopWatch watch;
    DelayPumping(60000, [&] { return stop; });
    QVERIFY(stop);
    QVERIFY(watch.ElapsedSeconds() < 30);
}

void tst_Waits::pingAnsweredAtOnce()
{
    int attempts = 0;
    TPingWaitOptions options;
    // Longer than the 4 s limit below, so a single pause would fail the test.
    options.PauseMs = 5000;
    options.OnAttempt = [&](int) { ++attempts; };
    QString error;
    const TStopWatch watch;
    QCOMPARE(WaitForPingReply(QStringLiteral("127.0.0.1"), 20, options, &error), 0);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(attempts, 1);
    // An answered first request is followed by no pause.
    QVERIFY(watch.ElapsedSeconds() < 4);
}

void tst_Waits::pingAttemptsCounted_data()
{
    QTest::addColumn<int>("tries");
    QTest::addColumn<int>("stopAfter");
    QTest::addColumn<int>("attempts");
    QTest::addRow("no extra tries is one attempt") << 0 << 0 << 1;
    QTest::addRow("an unresolvable name is tried tries + 1 times") << 2 << 0 << 3;
    // 20 extra tries would allow 21 attempts; the stop condition ends the wait after the second.
    QTest::addRow("stopped early") << 20 << 2 << 2;
}

void tst_Waits::pingAttemptsCounted()
{
    QFETCH(int, tries);
    QFETCH(int, stopAfter);
    QFETCH(int, attempts);
    // Resolving the name asks the system's name servers.
    REQUIRE_ISOLATED_NETWORK();
    QList<int> made;
    TPingWaitOptions options;
    options.PauseMs = 20;
    options.OnAttempt = [&](int attempt) { made.append(attempt); };
    // A stopAfter of 0 leaves StopEarly unset.
    if (stopAfter > 0)
        options.StopEarly = [&] { return made.size() == stopAfter; };
    QString error;
    // The top-level domain .invalid is reserved and never resolves. Running out of tries and being
    // stopped both give 1 with no error text.
    QCOMPARE(WaitForPingReply(QStringLiteral("no-such-host.invalid"), tries, options, &error), 1);
    QVERIFY(error.isEmpty());
    // Attempts are numbered from 1 without gaps: 3 attempts give 1, 2, 3.
    QList<int> expected;
    for (int attempt = 1; attempt <= attempts; ++attempt)
        expected.append(attempt);
    QCOMPARE(made, expected);
}

QTEST_GUILESS_MAIN(tst_Waits)
#include "tst_waits.moc"
