#include "util/uWaits.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

class tst_Waits : public QObject
{
    Q_OBJECT

private slots:
    void stopWatchCounts();
    void delayExactWaitsAtLeast_data();
    void delayExactWaitsAtLeast();
    void pumpingOnlyAbove11ms_data();
    void pumpingOnlyAbove11ms();
    void pumpingStopsEarly();
    void pingAnsweredAtOnce();
    void pingUnresolvableIsUnanswered();
    void pingAttemptsCounted();
};

void tst_Waits::stopWatchCounts()
{
    const TStopWatch watch;
    const double first = watch.ElapsedSeconds();
    QTest::qSleep(20);
    const double second = watch.ElapsedSeconds();
    QVERIFY(first >= 0);
    QVERIFY(second >= first + 0.019);
    QVERIFY(second < 5);
}

void tst_Waits::delayExactWaitsAtLeast_data()
{
    QTest::addColumn<quint32>("ms");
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

void tst_Waits::pumpingOnlyAbove11ms_data()
{
    QTest::addColumn<quint32>("ms");
    QTest::addColumn<bool>("eventsProcessed");
    QTest::addRow("11 ms spins") << 11u << false;
    QTest::addRow("12 ms processes events") << 12u << true;
    QTest::addRow("1000 ms processes events") << 1000u << true;
}

void tst_Waits::pumpingOnlyAbove11ms()
{
    QFETCH(quint32, ms);
    QFETCH(bool, eventsProcessed);
    bool processed = false;
    QMetaObject::invokeMethod(
        this, [&] { processed = true; }, Qt::QueuedConnection);
    const TStopWatch watch;
    DelayPumping(ms);
    QVERIFY(watch.ElapsedSeconds() * 1000 >= ms);
    QCOMPARE(processed, eventsProcessed);
    QCoreApplication::processEvents();
}

void tst_Waits::pumpingStopsEarly()
{
    bool stop = false;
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

void tst_Waits::pingUnresolvableIsUnanswered()
{
    int attempts = 0;
    TPingWaitOptions options;
    options.PauseMs = 20;
    options.OnAttempt = [&](int) { ++attempts; };
    QCOMPARE(WaitForPingReply(QStringLiteral("no-such-host.invalid"), 2, options), 1);
    QCOMPARE(attempts, 3);
}

void tst_Waits::pingAttemptsCounted()
{
    QList<int> attempts;
    TPingWaitOptions options;
    options.PauseMs = 20;
    options.OnAttempt = [&](int attempt) { attempts.append(attempt); };
    QCOMPARE(WaitForPingReply(QStringLiteral("no-such-host.invalid"), 0, options), 1);
    QCOMPARE(attempts, QList<int>{1});
    attempts.clear();
    options.StopEarly = [&] { return attempts.size() == 2; };
    QCOMPARE(WaitForPingReply(QStringLiteral("no-such-host.invalid"), 20, options), 1);
    QCOMPARE(attempts, QList<int>({1, 2}));
}

QTEST_GUILESS_MAIN(tst_Waits)
#include "tst_waits.moc"
