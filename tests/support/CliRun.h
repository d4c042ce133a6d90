#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One run of dovrel-cli as a process: its exit code (-1 when it crashed or was killed after
// two minutes) and its lines.
struct TRun
{
    int ExitCode = -1;
    QStringList Out;
    QStringList Err;
};

// The printed lines, without the empty one after the last line break.
QStringList Lines(const QByteArray& bytes);
// What a run printed, for the failure message when its exit code is not the one expected.
QString Printed(const TRun& run);
// Runs the program with the arguments; folder is the current folder, the test's own when empty.
TRun RunProgram(const QString& program, const QStringList& arguments,
                const QString& folder = QString());

#define COMPARE_EXIT_CODE(run, expected)                                                           \
    QVERIFY2((run).ExitCode == (expected), qPrintable(Printed(run)))
