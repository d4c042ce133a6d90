#include "ui/uAbout.h"

#include <QApplication>
#include <QLabel>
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
    void textsFit_data();
    void textsFit();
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
    // The controls keep their places, so the box keeps its size: the design size, or more where
    // the font needs it.
    QCOMPARE(minimum, maximum);
    QCOMPARE(minimum.expandedTo(QSize(434, 212)), minimum);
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

void tst_About::textsFit_data()
{
    QTest::addColumn<int>("pointSize");
    QTest::addRow("the design's 8 points") << 8;
    QTest::addRow("a wider face, as another system substitutes") << 11;
    QTest::addRow("large") << 16;
}

// Each text has the room its font needs, none covers another or "OK", and all lie inside the box.
void tst_About::textsFit()
{
    QFETCH(int, pointSize);
    TfAbout form;
    QFont font = form.font();
    font.setPointSize(pointSize);
    form.setFont(font);
    form.LabAppTitle->setText(QStringLiteral("Dovrel"));
    form.LabAppVer->setText(QStringLiteral("version 1.1.00"));
    form.FitTexts();
    QRect above;
    for (const QLabel* label : {form.LabAppTitle, form.LabAppVer, form.LabInfo}) {
        const QString name = label->objectName();
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(name));
        QVERIFY2(label->height() >= label->sizeHint().height(), qPrintable(name));
        QVERIFY2(form.rect().contains(label->geometry()), qPrintable(name));
        QVERIFY2(label->y() > above.bottom(), qPrintable(name));
        above = label->geometry();
    }
    QVERIFY(form.BtnOK->y() > above.bottom());
    QVERIFY(form.rect().contains(form.BtnOK->geometry()));
    QCOMPARE(form.size().expandedTo(QSize(434, 212)), form.size());
}

QTEST_MAIN(tst_About)
#include "tst_about.moc"
