#include "util/uErrors.h"
#include "util/uJobRunner.h"
#include "util/uWaits.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

class tst_JobRunner : public QObject
{
    Q_OBJECT

private slots:
    void atMostSizeAtOnce_data();
    void atMostSizeAtOnce();
    void endsToldOnItsThread();
    void droppedJobsNeverRun();
    void stopReachesAJobWaitingInItsEventLoop();
    void runWaitingGivesTheError();
    void helpersRunOnTheContextsThread();
};

void tst_JobRunner::atMostSizeAtOnce_data()
{
    QTest::addColumn<int>("size");
    QTest::addRow("one at a time") << 1;
    QTest::addRow("three at once") << 3;
}

void tst_JobRunner::atMostSizeAtOnce()
{
    QFETCH(int, size);
    const int jobs = 6;
    TJobRunner runner(size);
    QSemaphore gate;
    std::atomic_int running = 0;
    std::atomic_int most = 0;
    std::atomic_int started = 0;
    int done = 0;
    for (int job = 0; job < jobs; ++job) {
        runner.Submit({[&] {
                           ++started;
                           most = qMax(most.load(), ++running);
                           gate.acquire();
                           --running;
                       },
                       [&] { ++done; },
                       {}});
    }
    QCOMPARE(runner.Pending(), jobs);
    QTRY_COMPARE(running.load(), size);
    // The others wait for a thread, however long the first ones take.
    QTest::qWait(50);
    QCOMPARE(started.load(), size);
    gate.release(jobs);
    runner.WaitForAll();
    QCOMPARE(done, jobs);
    QCOMPARE(most.load(), size);
    QCOMPARE(runner.Pending(), 0);
}

void tst_JobRunner::endsToldOnItsThread()
{
    TJobRunner runner(2);
    QThread* workThread = nullptr;
    QThread* doneThread = nullptr;
    QSignalSpy allDone(&runner, &TJobRunner::AllDone);
    runner.Submit({[&] { workThread = QThread::currentThread(); },
                   [&] { doneThread = QThread::currentThread(); },
                   {}});
    QVERIFY(allDone.wait());
    QVERIFY(workThread && workThread != QThread::currentThread());
    QCOMPARE(doneThread, QThread::currentThread());
}

void tst_JobRunner::droppedJobsNeverRun()
{
    TJobRunner runner(1);
    QSemaphore gate;
    QStringList ran;
    runner.Submit({[&] { gate.acquire(); }, [&] { ran.append("first"); }, {}});
    runner.Submit({[] {}, [&] { ran.append("second"); }, {}});
    runner.Submit({[] {}, [&] { ran.append("third"); }, {}});
    runner.DropWaiting();
    QCOMPARE(runner.Pending(), 1);
    gate.release();
    runner.WaitForAll();
    QCOMPARE(ran, QStringList{"first"});
}

// A job that sleeps in its thread's event loop hears the stop without an event of its own.
void tst_JobRunner::stopReachesAJobWaitingInItsEventLoop()
{
    TJobRunner runner(1);
    std::atomic_bool stop = false;
    std::atomic_bool waiting = false;
    bool done = false;
    runner.Submit({[&] {
                       waiting = true;
                       DelayPumping(60000, [&] { return bool(stop); });
                   },
                   [&] { done = true; }, [&] { stop = true; }});
    QTRY_VERIFY(waiting);
    QSignalSpy allDone(&runner, &TJobRunner::AllDone);
    runner.StopAll();
    QVERIFY(allDone.wait(10000));
    QVERIFY(done);
}

void tst_JobRunner::runWaitingGivesTheError()
{
    TJobRunner runner(1);
    try {
        runner.RunWaiting([] { throw EDovrelError(QStringLiteral("no adapter")); });
        QFAIL("no error came");
    } catch (const EDovrelError& error) {
        QCOMPARE(error.text(), QStringLiteral("no adapter"));
    }
    QCOMPARE(runner.Pending(), 0);
}

// A job's report reaches the window's thread: lines queued in order, an answer waited for.
void tst_JobRunner::helpersRunOnTheContextsThread()
{
    QObject context;
    QStringList lines;
    QList<QThread*> threads;
    const std::function<void(const QString&)> line =
        QueuedOnThreadOf(&context, std::function<void(const QString&)>([&](const QString& text) {
            lines.append(text);
            threads.append(QThread::currentThread());
        }));
    const std::function<bool(const QString&)> ask =
        AwaitedOnThreadOf(&context, std::function<bool(const QString&)>([&](const QString& text) {
            threads.append(QThread::currentThread());
            return text == QLatin1String("yes?");
        }));
    TJobRunner runner(1);
    bool answer = false;
    runner.Submit({[&] {
                       line("one");
                       line("two");
                       answer = ask("yes?");
                   },
                   {},
                   {}});
    runner.WaitForAll();
    QVERIFY(answer);
    QCOMPARE(lines, QStringList({"one", "two"}));
    QCOMPARE(threads, QList<QThread*>(3, QThread::currentThread()));
    // On the context's own thread the answer comes at once.
    QVERIFY(ask("yes?"));
}

QTEST_GUILESS_MAIN(tst_JobRunner)
#include "tst_jobrunner.moc"
