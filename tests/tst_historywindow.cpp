#include "settings/uHistory.h"
#include "support/ui/TFakeDialogs.h"
#include "ui/uApplication.h"
#include "ui/uHistoryWindow.h"
#include "ui/uMain.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace {

// The minute sets the order of the records. The file has a full path and the duration a second
// decimal, so that the shortened forms in the table, site_WEB1_01.cob and 9.0, can be told from
// the stored ones.
TOperationRecord Record(const QString& operation, const QString& ip, int minute)
{
    TOperationRecord record;
    record.Operation = operation;
    record.IP = ip;
    record.File = QStringLiteral("/site/cob/site_WEB1_01.cob");
    record.Started = QDateTime(QDate(2026, 12, 24), QTime(9, minute));
    record.Seconds = 9.04;
    record.Outcome = QStringLiteral("ok");
    record.Message = QStringLiteral("Web upload successful.");
    return record;
}

// Needs an item in every cell of the row, as QTableWidget returns null for a cell without one.
QStringList RowTexts(const QTableWidget& table, int row)
{
    QStringList texts;
    for (int column = 0; column < table.columnCount(); ++column)
        texts.append(table.item(row, column)->text());
    return texts;
}

// The tooltip that QToolTip shows, a window of its own.
QWidget* ShownToolTip()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible())
            return widget;
    }
    return nullptr;
}

double Luminance(QRgb colour)
{
    const auto linear = [](int channel) {
        const double value = channel / 255.0;
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) +
           0.0722 * linear(qBlue(colour));
}

// The contrast of the picture's strongest colour against its most frequent one, its background,
// inside its border.
double TextContrast(const QImage& picture)
{
    const QRect inside = picture.rect().adjusted(3, 3, -3, -3);
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[picture.pixel(x, y)];
    }
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > counts.value(background))
            background = it.key();
    }
    // The shades that smooth the letters' edges are too few to count.
    double best = 1;
    const double base = Luminance(background);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() * 500 < inside.width() * inside.height())
            continue;
        const double other = Luminance(it.key());
        best = std::max(best, (std::max(base, other) + 0.05) / (std::min(base, other) + 0.05));
    }
    return best;
}

} // namespace

class tst_HistoryWindow : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void newestFirst();
    void fileMenuOpensIt();
    void toolTipWrapped();
};

void tst_HistoryWindow::cleanup()
{
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_HistoryWindow::newestFirst()
{
    QTemporaryDir folder;
    THistory history(folder.path());
    QVERIFY(!history.Append(Record("build", QString(), 1)));
    QVERIFY(!history.Append(Record("upload-web", "10.0.0.5", 2)));
    TfHistory window(folder.path());
    const QTableWidget& table = *window.HistoryList;
    QCOMPARE(table.rowCount(), 2);
    QStringList captions;
    for (int column = 0; column < table.columnCount(); ++column)
        captions.append(table.horizontalHeaderItem(column)->text());
    // The find-device window's spellings, over the fields in the order of the rows below.
    QCOMPARE(captions, QStringList({"Time", "Operation", "IP adress", "MAC adress", "File",
                                    "Outcome", "Seconds"}));
    QCOMPARE(RowTexts(table, 0), QStringList({"2026-12-24 09:02:00", "upload-web", "10.0.0.5",
                                              "N/A", "site_WEB1_01.cob", "ok", "9.0"}));
    QCOMPARE(RowTexts(table, 1).mid(1, 3), QStringList({"build", "N/A", "N/A"}));
    QCOMPARE(table.item(0, 4)->toolTip(),
             QStringLiteral("/site/cob/site_WEB1_01.cob\nWeb upload successful."));
    QVERIFY(window.LabHistoryFile->text().endsWith("history.jsonl"));
}

void tst_HistoryWindow::fileMenuOpensIt()
{
    QTemporaryDir program;
    QTemporaryDir data;
    QVERIFY(!THistory(data.path()).Append(Record("upload-fw", "10.0.0.7", 3)));
    TFakeDialogs dialogs;
    TfDovrel window(program.path() + QLatin1Char('/'),
                    TApplicationFolders{.DataFolder = data.path()});
    QStringList items;
    for (const QAction* action : window.MMFile->actions())
        items.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(items, QStringList({"&History...", "-", "&Exit"}));
    int rows = -1;
    QTimer::singleShot(0, &window, [&] {
        auto* shown = qobject_cast<TfHistory*>(QApplication::activeModalWidget());
        if (shown) {
            rows = shown->HistoryList->rowCount();
            shown->BtnClose->click();
        }
    });
    window.MMHistory->trigger();
    QCOMPARE(rows, 1);
}

// A long report line is shown over several lines of a readable width, not one as wide as the
// screen.
void tst_HistoryWindow::toolTipWrapped()
{
    QTemporaryDir folder;
    TOperationRecord record = Record("set-ip", "10.0.0.5", 4);
    record.Message = QStringLiteral("The command was sent, but the device did not answer at "
                                    "10.0.0.5 within 15 s. It still answers at 10.0.0.9, so it "
                                    "did not take the new address; give it the address again.");
    QVERIFY(!THistory(folder.path()).Append(record));
    TfHistory window(folder.path());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTableWidget& table = *window.HistoryList;
    const QRect cell = table.visualItemRect(table.item(0, 5));
    QHelpEvent help(QEvent::ToolTip, cell.center(), table.viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(table.viewport(), &help);
    QWidget* tip = nullptr;
    QTRY_VERIFY((tip = ShownToolTip()));
    const QFontMetrics metrics(tip->font());
    QVERIFY2(tip->width() < metrics.horizontalAdvance(record.Message),
             qPrintable(QString::number(tip->width())));
    QVERIFY(tip->height() >= 3 * metrics.lineSpacing());
    // Readable: its text stands out from its background as far as WCAG's AA level asks.
    const double contrast = TextContrast(tip->grab().toImage());
    QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
    QToolTip::hideText();
    QTRY_VERIFY(!ShownToolTip());
}

// The program's own application object, which gives the tooltips their colours.
int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    tst_HistoryWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_historywindow.moc"
