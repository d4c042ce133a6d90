/*
 * Turns SIGTERM and SIGINT into a call on the event loop: the handler writes one byte into a
 * socket pair, and a notifier at the other end reads it and runs the callback. The pair exists
 * before the handlers are installed, so they have somewhere to write.
 */
#include "util/uTerminationRequest.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int SignalPipe[2] = {-1, -1};

// A signal handler may do next to nothing: it wakes the event loop, which does the rest.
void TakeSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(SignalPipe[1], &byte, 1);
}

} // namespace

void OnTerminationRequest(std::function<void()> onRequest)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp,
                     [onRequest = std::move(onRequest)] {
                         char byte = 0;
                         // The byte has to be taken out, or the notifier would keep firing for the
                         // same signal.
                         [[maybe_unused]] const ssize_t read = ::read(SignalPipe[0], &byte, 1);
                         onRequest();
                     });
    struct sigaction action = {};
    action.sa_handler = TakeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}
