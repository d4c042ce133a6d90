#include "settings/uHistory.h"
#include "support/ui/TFakeDialogs.h"
#include "ui/uHistoryWindow.h"
#include "ui/uMain.h"

#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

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

QStringList RowTexts(const QTableWidget& table, int row)
{
    QStringList texts;
    for (int column = 0; column < table.columnCount(); ++column)
        texts.append(table.item(row, column)->text());
    return texts;
}

} // namespace

class tst_HistoryWindow : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void newestFirst();
    void fileMenuOpensIt();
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

QTEST_MAIN(tst_HistoryWindow)
#include "tst_historywindow.moc"
