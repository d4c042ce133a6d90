#include "ui/uFormStyle.h"

#include <QApplication>
#include <QTest>

class tst_FormStyle : public QObject
{
    Q_OBJECT

private slots:
    void wrappedText_data();
    void wrappedText();
};

void tst_FormStyle::wrappedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("wrapped");
    QTest::addRow("fits: unchanged") << "aaa aaa"
                                     << "aaa aaa";
    QTest::addRow("broken between words") << "aaa aaa aaa aaa aaa"
                                          << "aaa aaa\naaa aaa\naaa";
    QTest::addRow("line breaks kept, each line wrapped") << "aaa\naaa aaa aaa"
                                                         << "aaa\naaa aaa\naaa";
    QTest::addRow("a word wider than the width on a line of its own")
        << "aaa /a/long/path/to/file.cob aaa"
        << "aaa\n/a/long/path/to/file.cob\naaa";
    QTest::addRow("runs of blanks are one") << "aaa   aaa"
                                            << "aaa aaa";
}

// The width holds two words and no more, in the application's font.
void tst_FormStyle::wrappedText()
{
    QFETCH(QString, text);
    QFETCH(QString, wrapped);
    const QFontMetrics metrics(QApplication::font());
    QCOMPARE(WrappedText(text, metrics, metrics.horizontalAdvance(QStringLiteral("aaa aaa "))),
             wrapped);
}

QTEST_MAIN(tst_FormStyle)
#include "tst_formstyle.moc"
