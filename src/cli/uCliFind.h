#pragma once

#include <QString>
#include <QStringList>

class TConsole;

// find [--json] [--sort COLUMN] [--desc]: one device search, as a table or as JSON.
int RunFind(const QStringList& arguments, TConsole& console);

// The rows as an aligned table under the column captions.
QStringList DeviceTableLines(const QList<QStringList>& rows);
