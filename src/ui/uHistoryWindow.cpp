#include "ui/uHistoryWindow.h"

#include "ui/uFormStyle.h"

#include <QDir>
#include <QHeaderView>

#include <algorithm>

namespace {

// Both indexes count from 0 and must match the order of HistoryColumnCaptions and HistoryRowTexts:
// 4 is the fifth column.
const int FileColumn = 4;
const int SecondsColumn = 6;

} // namespace

TfHistory::TfHistory(const QString& folder, QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    const THistory history(folder);
    LabHistoryFile->setText(QDir::toNativeSeparators(history.FilePath()));
    connect(BtnClose, &QPushButton::clicked, this, &QDialog::accept);
    TWrappedToolTips::Apply(*HistoryList);
    QList<TOperationRecord> records = history.Read();
    std::reverse(records.begin(), records.end());
    FillList(records);
}

void TfHistory::FillList(const QList<TOperationRecord>& records)
{
    HistoryList->setColumnCount(int(HistoryColumnCaptions.size()));
    HistoryList->setHorizontalHeaderLabels(HistoryColumnCaptions);
    // The table needs its size before the loop, since setItem places cells only in existing rows
    // and columns.
    HistoryList->setRowCount(int(records.size()));
    for (int row = 0; row < records.size(); ++row) {
        const QStringList texts = HistoryRowTexts(records.at(row));
        for (int column = 0; column < texts.size(); ++column) {
            auto* item = new QTableWidgetItem(texts.at(column));
            if (column == SecondsColumn)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The whole message and file path, which the columns shorten.
            QStringList tip{records.at(row).File, records.at(row).Message};
            // Without a file, a record's tip is just its message, with no blank line above.
            tip.removeAll(QString());
            item->setToolTip(tip.join(QLatin1Char('\n')));
            // The table takes ownership of the item.
            HistoryList->setItem(row, column, item);
        }
    }
    HistoryList->verticalHeader()->hide();
    // Measures the cells, so it must follow the filling.
    HistoryList->resizeColumnsToContents();
    // The file's name takes the room the window has beyond the columns.
    HistoryList->horizontalHeader()->setSectionResizeMode(FileColumn, QHeaderView::Stretch);
}
