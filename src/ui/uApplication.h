#pragma once

#include <QApplication>
#include <QIcon>

#include <functional>

// The application object. An exception that escapes an event handler is shown in an error
// message box with its text, and the event loop goes on.
class TApplication : public QApplication
{
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// The program's icon, in every size it was drawn in; the application gives it to every window.
QIcon ProgramIcon();

// Shows the error box of the general error report for the exception being handled.
void ReportUnhandledException();

// Runs the work of an event handler that calls the core: an exception it throws is shown by the
// general error report and goes no further, so that none crosses the event loop.
void ReportErrors(const std::function<void()>& work);

// The slot that runs a window's handler through ReportErrors.
template <class TWindow> auto ReportingErrors(TWindow* window, void (TWindow::*handler)())
{
    return [window, handler] { ReportErrors([window, handler] { (window->*handler)(); }); };
}
