/*
 * Checks that the program refuses to start when no display can be reached. NoDisplayText gets the
 * arguments and the environment as plain values, so the table of cases needs no real display: an
 * empty text means go on, any other text is the refusal. The last test starts the real program
 * with the display variables removed and looks at its exit code and output.
 */
#include "ui/uDisplayCheck.h"

#include <QProcess>
#include <QTest>

class tst_DisplayCheck : public QObject
{
    Q_OBJECT

private slots:
    void refusedWithoutDisplay_data();
    void refusedWithoutDisplay();
    void programSaysSoAndEnds();
};

void tst_DisplayCheck::refusedWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("refused");
    const QStringList program{QStringLiteral("dovrel")};
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    QTest::addRow("the platform's own windows need no display variable")
        << program << QStringList() << false;
#else
    QTest::addRow("nothing set") << program << QStringList() << true;
    QTest::addRow("an X display") << program << QStringList{"DISPLAY=:0"} << false;
    QTest::addRow("a Wayland display")
        << program << QStringList{"WAYLAND_DISPLAY=wayland-0"} << false;
    // A variable that is set but empty counts as no display, just like one that is missing.
    QTest::addRow("an empty DISPLAY") << program << QStringList{"DISPLAY="} << true;
    QTest::addRow("offscreen by the environment")
        << program << QStringList{"QT_QPA_PLATFORM=offscreen"} << false;
    QTest::addRow("xcb by the environment")
        << program << QStringList{"QT_QPA_PLATFORM=xcb"} << true;
    // One entry that needs no display server is enough to let the whole list through.
    QTest::addRow("a list that ends in offscreen")
        << program << QStringList{"QT_QPA_PLATFORM=wayland;offscreen"} << false;
    QTest::addRow("a list of display servers")
        << program << QStringList{"QT_QPA_PLATFORM=wayland-egl;xcb:option"} << true;
    // -platform overrides QT_QPA_PLATFORM, so xcb without a DISPLAY is refused although the
    // environment says offscreen.
    QTest::addRow("the argument before the environment")
        << QStringList{"dovrel", "-platform", "xcb"} << QStringList{"QT_QPA_PLATFORM=offscreen"}
        << true;
    QTest::addRow("offscreen by the argument")
        << QStringList{"dovrel", "--platform", "offscreen", "--demo"} << QStringList() << false;
#endif
}

void tst_DisplayCheck::refusedWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(bool, refused);
    QProcessEnvironment variables;
    // The name ends at the first '=' and the rest is the value, so "DISPLAY=" inserts an empty
    // value instead of leaving the variable out.
    for (const QString& variable : environment)
        variables.insert(variable.section('=', 0, 0), variable.section('=', 1));
    const QString text = NoDisplayText(arguments, variables);
    QCOMPARE(!text.isEmpty(), refused);
    if (refused)
        QVERIFY2(text.contains("DISPLAY") && text.contains("WAYLAND_DISPLAY") &&
                     text.contains("--demo") && text.contains("dovrel-cli") && !text.contains('\n'),
                 qPrintable(text));
}

// Started from a terminal without a display, the program says so in one line and ends.
void tst_DisplayCheck::programSaysSoAndEnds()
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    QSKIP("Windows and macOS always have their own display.");
#else
    QProcess dovrel;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The test may itself run on a desktop, and the child would inherit its display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    dovrel.setProcessEnvironment(environment);
    dovrel.start(QStringLiteral(DOVREL_PROGRAM), QStringList());
    QVERIFY(dovrel.waitForFinished(20000));
    QCOMPARE(dovrel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(dovrel.exitCode(), 1);
    const QString error = QString::fromLocal8Bit(dovrel.readAllStandardError());
    QVERIFY2(error.startsWith("dovrel: no display found") && error.count('\n') == 1,
             qPrintable(error));
    QVERIFY(dovrel.readAllStandardOutput().isEmpty());
#endif
}

// Creates no application object, so this test can run where there is no display.
QTEST_APPLESS_MAIN(tst_DisplayCheck)
#include "tst_displaycheck.moc"
