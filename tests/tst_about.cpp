#include "ui/uAbout.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

class tst_About : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void showsTitleAndVersion();
    void closesAndOpensAgain_data();
    void closesAndOpensAgain();
};

void tst_About::cleanup()
{
    QVERIFY(!fAbout);
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_About::showsTitleAndVersion()
{
    QString title, version, info, caption;
    QSize logo, minimum, maximum;
    QTimer::singleShot(0, [&] {
        QVERIFY(fAbout);
        title = fAbout->LabAppTitle->text();
        version = fAbout->LabAppVer->text();
        info = fAbout->LabInfo->text();
        caption = fAbout->windowTitle();
        logo = fAbout->ImgLogo->pixmap().size();
        minimum = fAbout->minimumSize();
        maximum = fAbout->maximumSize();
        fAbout->BtnOK->click();
    });
    ShowAbout(QStringLiteral("Dovrel"), QStringLiteral("version 1.1.00"));
    QCOMPARE(title, QStringLiteral("Dovrel"));
    QCOMPARE(version, QStringLiteral("version 1.1.00"));
    QCOMPARE(caption, QStringLiteral("About"));
    QCOMPARE(info.split(QLatin1Char('\n')).size(), 3);
    QVERIFY(info.startsWith(QStringLiteral("Designed by ")));
    QCOMPARE(logo, QSize(120, 97));
    // The controls keep their places, so the box keeps its design size.
    QCOMPARE(minimum, QSize(434, 212));
    QCOMPARE(maximum, QSize(434, 212));
}

void tst_About::closesAndOpensAgain_data()
{
    QTest::addColumn<bool>("byCloseBox");
    QTest::addRow("OK button") << false;
    QTest::addRow("frame's close button") << true;
}

void tst_About::closesAndOpensAgain()
{
    QFETCH(bool, byCloseBox);
    for (int round = 0; round < 2; ++round) {
        bool shown = false;
        QTimer::singleShot(0, [&] {
            shown = fAbout && fAbout->isVisible();
            if (byCloseBox)
                fAbout->close();
            else
                QTest::keyClick(fAbout->BtnOK, Qt::Key_Space);
        });
        ShowAbout(QStringLiteral("Dovrel"), QStringLiteral("version 1.1.00"));
        QVERIFY(shown);
    }
}

QTEST_MAIN(tst_About)
#include "tst_about.moc"
