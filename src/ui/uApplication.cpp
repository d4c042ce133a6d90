#include "ui/uApplication.h"

#include "ui/uDialogs.h"
#include "ui/uPlatformColours.h"
#include "util/uErrors.h"

#include <QDir>
#include <QFont>
#include <QIcon>

#include <exception>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // The forms are laid out for MS Sans Serif; where it is missing, a face of about the same
    // width keeps captions inside their controls.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("Nimbus Sans")});
    // Message boxes, menus and file dialogs in the forms' font.
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setWindowIcon(ProgramIcon());
    UsePlatformToolTipColours(*this);
}

QIcon ProgramIcon()
{
    // The icons live in the static ui library, whose resource the linker would otherwise drop.
    Q_INIT_RESOURCE(resources);
    // Each size drawn for itself, so that the title bar's small one is as sharp as the rest.
    QIcon icon;
    for (const QString& name : QDir(QStringLiteral(":/icons")).entryList())
        icon.addFile(QStringLiteral(":/icons/") + name);
    return icon;
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportUnhandledException();
        return false;
    }
}

void ReportUnhandledException()
{
    try {
        throw;
    } catch (const EDovrelError& error) {
        Dialogs().Error(error.text());
    } catch (const std::exception& error) {
        Dialogs().Error(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        Dialogs().Error(QStringLiteral("Unknown error."));
    }
}

void ReportErrors(const std::function<void()>& work)
{
    try {
        work();
    } catch (...) {
        ReportUnhandledException();
    }
}
