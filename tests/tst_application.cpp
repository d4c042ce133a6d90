#include "support/ui/TFakeDialogs.h"
#include "ui/uAbout.h"
#include "ui/uApplication.h"
#include "util/uErrors.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// An exception that escapes a handler reaches the general error report and the loop goes on.
class tst_Application : public QObject
{
    Q_OBJECT

private slots:
    void errorFromHandlerIsReported_data();
    void errorFromHandlerIsReported();
    void messageBoxInFormsFont();
    void windowsCarryTheProgramsIcon();
};

void tst_Application::errorFromHandlerIsReported_data()
{
    QTest::addColumn<bool>("programError");
    QTest::addColumn<QString>("text");
    QTest::addRow("program's own error") << true << "cob directory not exist";
    QTest::addRow("standard exception") << false << "bad thing";
}

void tst_Application::errorFromHandlerIsReported()
{
    QFETCH(bool, programError);
    QFETCH(QString, text);
    TFakeDialogs dialogs;
    QPushButton button;
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        ++clicks;
        if (programError)
            throw EDovrelError(text);
        throw std::runtime_error(text.toStdString());
    });
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    // Expectations are queued before the click, because the box comes up while mouseClick is still
    // running.
    dialogs.ExpectBox(TFakeDialogs::TKind::Error);
    QTest::mouseClick(&button, Qt::LeftButton);
    QVERIFY(dialogs.AllShown());
    QCOMPARE(dialogs.Shown().last().Text, text);
    dialogs.ExpectBox(TFakeDialogs::TKind::Error);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks, 2);
    QVERIFY(dialogs.AllShown());
}

void tst_Application::messageBoxInFormsFont()
{
    TfAbout form;
    QFont boxFont;
    // Information blocks until the box closes, so the timer is queued first and fires inside the
    // box's own event loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        boxFont = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->font();
        box->accept();
    });
    Dialogs().Information(QStringLiteral("text"));
    // QFontInfo tells which font is really drawn; comparing the QFont requests could differ or
    // agree without the screen doing so.
    const QFontInfo shown(boxFont);
    const QFontInfo forms(form.LabAppVer->font());
    QCOMPARE(shown.family(), forms.family());
    QCOMPARE(shown.pixelSize(), forms.pixelSize());
}

// Every size is an image of its own: a window manager that asks for 16 pixels gets the one drawn
// for 16, not a larger one scaled down.
void tst_Application::windowsCarryTheProgramsIcon()
{
    TfAbout form;
    const QList<QSize> sizes = form.windowIcon().availableSizes();
    for (const int size : {16, 20, 22, 24, 32, 40, 48, 64, 128, 256})
        QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
}

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    tst_Application test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_application.moc"
