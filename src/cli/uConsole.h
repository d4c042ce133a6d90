#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QString>

#include <cstdio>

namespace ExitCode {
inline constexpr int Ok = 0;
inline constexpr int Failed = 1;
inline constexpr int Usage = 2;
} // namespace ExitCode

// One implementation per platform.
bool IsTerminal(std::FILE* stream);
// Standard output and error take the bytes as written: on Windows not in text mode, which would
// put a CR before the LF of a CSV's CR LF again.
void UseBinaryStreams();
// Writes the text whole: in the system's encoding on Unix; on Windows through the console's
// wide API on a console, and in UTF-8 with CR LF line ends into a pipe or a file, whatever the
// code page.
void WriteText(std::FILE* stream, const QString& text);

// Standard output and error for jobs on several threads: whole lines, and on a terminal one
// progress line at the bottom that the other lines push down.
class TConsole
{
public:
    TConsole();

    // A report line: on standard output, unless the results go there.
    void Line(const QString& text);
    void Error(const QString& text);
    // Results for programs, as they are, on standard output; from then on the report lines go
    // to standard error.
    void Result(const QByteArray& bytes);
    void SetResultsOnly(bool resultsOnly) { m_resultsOnly = resultsOnly; }
    // The progress of one job, shown beside the others'; an empty text removes it.
    void Progress(const QString& job, const QString& text);

private:
    void ClearProgressLine();
    void DrawProgressLine();

    QMutex m_mutex;
    const bool m_terminal;
    bool m_resultsOnly = false;
    QHash<QString, QString> m_progress;
    QStringList m_progressOrder;
    int m_drawnWidth = 0;
    QElapsedTimer m_sinceDrawn;
};

// A progress bar of the report's format ("%v of %m bytes").
QString ProgressText(qint64 value, qint64 maximum, const QString& format);
