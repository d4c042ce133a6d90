#include "util/uTerminationRequest.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <windows.h>

namespace {

std::function<void()> OnRequest;

// The console calls this on a thread of its own; the request is handed to the event loop.
BOOL WINAPI TakeConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    QMetaObject::invokeMethod(
        qApp, [] { OnRequest(); }, Qt::QueuedConnection);
    return TRUE;
}

} // namespace

void OnTerminationRequest(std::function<void()> onRequest)
{
    OnRequest = std::move(onRequest);
    ::SetConsoleCtrlHandler(TakeConsoleEvent, TRUE);
}
