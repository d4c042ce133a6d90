#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <memory>
#include <type_traits>

// The one place where the program starts threads: it runs jobs on threads of its own, at most
// size at once, so that no window waits for a device and many devices can be served together.
// A job runs in the network namespace of the thread that submitted it: its threads are made by
// the submitting thread, or by one of the job's own kind, for sockets open in the namespace of
// the thread that opens them. Its end is told on the runner's thread, from its event loop.
class TJobRunner : public QObject
{
    Q_OBJECT

public:
    struct TJob
    {
        // On a thread of the runner's.
        std::function<void()> Work;
        // Then on the runner's thread; never when the job was dropped before it started.
        std::function<void()> Done;
        // From the runner's thread while Work runs: makes Work end soon. It must not call the
        // runner.
        std::function<void()> Stop;
    };

    explicit TJobRunner(int size, QObject* parent = nullptr);
    // StopAndWait.
    ~TJobRunner() override;
    TJobRunner(const TJobRunner&) = delete;
    TJobRunner& operator=(const TJobRunner&) = delete;

    void Submit(TJob job);
    // The jobs submitted whose Done has not come yet, running or waiting.
    int Pending() const;
    // The jobs that wait for a thread never run.
    void DropWaiting();
    // Tells every running job to stop, waking its thread's event loop, and drops those that wait.
    void StopAll();
    // StopAll, then waits for the running jobs to end; their Done never comes.
    void StopAndWait();
    // Processes this thread's events until no job is pending; for a program without a window.
    void WaitForAll();

    // Runs work on a thread of its own while this thread processes its events, as a modal wait
    // does: a window that must take no input meanwhile is blocked by a modal one; an exception of
    // the work is thrown here.
    void RunWaiting(const std::function<void()>& work);

signals:
    // After a Done, once no job is pending.
    void AllDone();

private:
    struct TQueued
    {
        TJob Job;
        qint64 Namespace = 0;
    };
    struct TWorker;

    // On a worker: takes the next job of its namespace, or ends the worker when there is none.
    bool TakeNext(TWorker& worker);
    void Ended(std::function<void()> done);
    void StartWorker(TQueued first);
    // Joins the workers that have ended.
    void ReapWorkers();

    const int m_size;
    mutable QMutex m_mutex;
    QList<TQueued> m_waiting;
    QHash<qint64, int> m_running;
    QList<std::shared_ptr<TWorker>> m_workers;
    int m_pending = 0;
};

// fn made callable from any thread: it runs on context's thread from its event loop, in the order
// of the calls, and the caller goes on at once. Calls after context is gone are dropped.
template <class... TArgs>
std::function<void(TArgs...)> QueuedOnThreadOf(QObject* context, std::function<void(TArgs...)> fn)
{
    return [context = QPointer<QObject>(context), fn](TArgs... args) {
        QMetaObject::invokeMethod(
            context, [fn, args...] { fn(args...); }, Qt::QueuedConnection);
    };
}

// fn made callable from any thread: it runs on context's thread, and the caller waits for it (for
// an answer, or for a box to be acknowledged). On context's own thread it runs at once.
template <class TResult, class... TArgs>
std::function<TResult(TArgs...)> AwaitedOnThreadOf(QObject* context,
                                                   std::function<TResult(TArgs...)> fn)
{
    return [context = QPointer<QObject>(context), fn](TArgs... args) -> TResult {
        if (context && QThread::currentThread() == context->thread())
            return fn(args...);
        if constexpr (std::is_void_v<TResult>) {
            QMetaObject::invokeMethod(
                context, [&] { fn(args...); }, Qt::BlockingQueuedConnection);
        } else {
            TResult result{};
            QMetaObject::invokeMethod(
                context, [&] { result = fn(args...); }, Qt::BlockingQueuedConnection);
            return result;
        }
    };
}
