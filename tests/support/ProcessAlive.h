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
inline bool ProcessRunning(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // The state follows the parenthesised command name.
    const QByteArray stat = status.readAll();
    const qsizetype end = stat.lastIndexOf(')');
    return end > 0 && end + 2 < stat.size() && stat.at(end + 2) != 'Z';
}
