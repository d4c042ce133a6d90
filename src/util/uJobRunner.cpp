#include "util/uJobRunner.h"

#include "util/uPlatform.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSemaphore>

#include <exception>

namespace {

// Before the program does anything else, as its first regular expression may come before its
// first runner.
[[maybe_unused]] const bool PreparedForThreads = (Platform::PrepareForThreads(), true);

} // namespace

struct TJobRunner::TWorker
{
    std::unique_ptr<QThread> Thread;
    qint64 Namespace = 0;
    // The job it runs; under the runner's lock.
    TJob Job;
    bool Ended = false;
};

TJobRunner::TJobRunner(int size, QObject* parent) : QObject(parent), m_size(qMax(1, size)) {}

TJobRunner::~TJobRunner()
{
    StopAndWait();
}

void TJobRunner::StopAndWait()
{
    StopAll();
    for (const std::shared_ptr<TWorker>& worker : m_workers)
        worker->Thread->wait();
    m_workers.clear();
    // The ends that their jobs have told meanwhile are not heard either.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    m_pending = 0;
}

void TJobRunner::Submit(TJob job)
{
    ReapWorkers();
    TQueued queued{std::move(job), Platform::NetworkNamespaceId()};
    ++m_pending;
    {
        const QMutexLocker lock(&m_mutex);
        if (m_running.value(queued.Namespace) >= m_size) {
            m_waiting.append(std::move(queued));
            return;
        }
        ++m_running[queued.Namespace];
    }
    StartWorker(std::move(queued));
}

void TJobRunner::StartWorker(TQueued first)
{
    auto worker = std::make_shared<TWorker>();
    worker->Namespace = first.Namespace;
    worker->Job = std::move(first.Job);
    TWorker* const running = worker.get();
    // Made here, by the thread that submitted the job, so that it starts in that thread's network
    // namespace; it takes only jobs submitted from there.
    worker->Thread.reset(QThread::create([this, running] {
        do {
            running->Job.Work();
            Ended(running->Job.Done);
        } while (TakeNext(*running));
    }));
    {
        const QMutexLocker lock(&m_mutex);
        m_workers.append(worker);
    }
    worker->Thread->start();
}

bool TJobRunner::TakeNext(TWorker& worker)
{
    const QMutexLocker lock(&m_mutex);
    for (qsizetype index = 0; index < m_waiting.size(); ++index) {
        if (m_waiting.at(index).Namespace == worker.Namespace) {
            worker.Job = m_waiting.takeAt(index).Job;
            return true;
        }
    }
    worker.Job = TJob();
    worker.Ended = true;
    --m_running[worker.Namespace];
    return false;
}

void TJobRunner::Ended(std::function<void()> done)
{
    QMetaObject::invokeMethod(
        this,
        [this, done = std::move(done)] {
            if (done)
                done();
            --m_pending;
            ReapWorkers();
            if (m_pending == 0)
                emit AllDone();
        },
        Qt::QueuedConnection);
}

void TJobRunner::ReapWorkers()
{
    QList<std::shared_ptr<TWorker>> ended;
    {
        const QMutexLocker lock(&m_mutex);
        for (qsizetype index = m_workers.size() - 1; index >= 0; --index) {
            if (m_workers.at(index)->Ended)
                ended.append(m_workers.takeAt(index));
        }
    }
    // An ended worker has nothing left to do but return.
    for (const std::shared_ptr<TWorker>& worker : ended)
        worker->Thread->wait();
}

int TJobRunner::Pending() const
{
    return m_pending;
}

void TJobRunner::DropWaiting()
{
    const QMutexLocker lock(&m_mutex);
    m_pending -= int(m_waiting.size());
    m_waiting.clear();
}

void TJobRunner::StopAll()
{
    DropWaiting();
    {
        // With no job waiting, no worker takes another one; one that has not ended holds its
        // thread's event loop, which a job waiting in it looks at its stop again when woken.
        const QMutexLocker lock(&m_mutex);
        for (const std::shared_ptr<TWorker>& worker : m_workers) {
            if (worker->Ended)
                continue;
            if (worker->Job.Stop)
                worker->Job.Stop();
            if (QAbstractEventDispatcher* dispatcher =
                    QAbstractEventDispatcher::instance(worker->Thread.get()))
                dispatcher->wakeUp();
        }
    }
    if (m_pending == 0)
        emit AllDone();
}

void TJobRunner::WaitForAll()
{
    if (m_pending == 0)
        return;
    QEventLoop loop;
    connect(this, &TJobRunner::AllDone, &loop, &QEventLoop::quit);
    loop.exec();
}

void TJobRunner::RunWaiting(const std::function<void()>& work)
{
    struct TWait
    {
        std::exception_ptr Error;
        QSemaphore Finished;
    };
    const auto wait = std::make_shared<TWait>();
    QEventLoop loop;
    Submit({[work, wait] {
                try {
                    work();
                } catch (...) {
                    wait->Error = std::current_exception();
                }
                wait->Finished.release();
            },
            [loop = QPointer<QEventLoop>(&loop)] {
                if (loop)
                    loop->quit();
            },
            {}});
    // The loop also ends when the application quits; the work is waited for all the same.
    loop.exec();
    wait->Finished.acquire();
    if (wait->Error)
        std::rethrow_exception(wait->Error);
}
