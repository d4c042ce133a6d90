#pragma once

#include <QFile>
#include <QString>

// The process id that the test helper's action pid:PATH wrote; 0 while there is none.
inline qint64 PidFromFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

// Whether the process still runs; one that has ended and waits only to be reaped does not.
bool ProcessRunning(qint64 pid);
