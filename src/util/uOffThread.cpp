/*
 * Hands the work to a new thread, spins a local event loop until that thread finishes, then joins
 * it and rethrows what it caught.
 */
#include "util/uOffThread.h"

#include <QEventLoop>
#include <QThread>

#include <exception>
#include <memory>

void RunOffThread(const std::function<void()>& work, bool userInput,
                  const std::function<void()>& stop)
{
    std::exception_ptr error;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
    }));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec(userInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    if (!worker->isFinished() && stop)
        stop();
    // The thread holds references to work and error, so it must end before error is read and this
    // frame goes.
    worker->wait();
    if (error)
        std::rethrow_exception(error);
}
