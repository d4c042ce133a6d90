#include "support/ui/ListRows.h"

#include "ui/uXFindDevice.h"

#include <algorithm>

QList<QStringList> ListRows(const TfFindDevice& window)
{
    QList<QStringList> rows;
    for (int row = 0; row < window.ListView->rowCount(); ++row) {
        QStringList texts;
        for (int column = 0; column < window.ListView->columnCount(); ++column)
            texts.append(window.ListView->item(row, column)->text());
        rows.append(texts);
    }
    return rows;
}

QList<QStringList> SortedRows(const TfFindDevice& window)
{
    QList<QStringList> rows = ListRows(window);
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool PickRow(TfFindDevice& window, const QString& ip)
{
    for (int row = 0; row < window.ListView->rowCount(); ++row) {
        if (window.ListView->item(row, 0)->text() == ip) {
            window.ListView->setCurrentCell(row, 0);
            return true;
        }
    }
    return false;
}
