#pragma once

#include <QApplication>

// The application object. An exception that escapes an event handler is shown in an error
// message box with its text, and the event loop goes on.
class TApplication : public QApplication
{
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the error box of the general error report for the exception being handled.
void ReportUnhandledException();
