#pragma once

#include <QList>
#include <QStringList>

class TfFindDevice;

// The find-device window's rows as their column texts, in the order shown.
QList<QStringList> ListRows(const TfFindDevice& window);
// The same in the order of their texts, so that replies racing each other compare.
QList<QStringList> SortedRows(const TfFindDevice& window);
// Gives the row of the device at ip the focus mark, as a click on it does; false when no row
// shows that address.
bool PickRow(TfFindDevice& window, const QString& ip);
