#include "cli/uConsole.h"

#include <QMutexLocker>

namespace {

const int BarWidth = 20;
// Leaves the last column of an 80-column terminal free; a line that wrapped could not be blanked
// after a carriage return.
const int ProgressLineWidth = 79;
// A transfer reports every block; the terminal need not show each one.
const int RedrawIntervalMs = 100;

} // namespace

TConsole::TConsole() : m_terminal(IsTerminal(stdout))
{
    UseBinaryStreams();
}

void TConsole::Line(const QString& text)
{
    const QMutexLocker lock(&m_mutex);
    ClearProgressLine();
    WriteText(m_resultsOnly ? stderr : stdout, text + QLatin1Char('\n'));
    DrawProgressLine();
}

void TConsole::Result(const QByteArray& bytes)
{
    const QMutexLocker lock(&m_mutex);
    ClearProgressLine();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    DrawProgressLine();
}

void TConsole::Error(const QString& text)
{
    const QMutexLocker lock(&m_mutex);
    ClearProgressLine();
    WriteText(stderr, text + QLatin1Char('\n'));
    DrawProgressLine();
}

void TConsole::Progress(const QString& job, const QString& text)
{
    // In a pipe or a file no progress is stored, so the clear and draw steps of the other methods
    // write nothing there.
    if (!m_terminal)
        return;
    const QMutexLocker lock(&m_mutex);
    if (text.isEmpty()) {
        m_progress.remove(job);
        m_progressOrder.removeAll(job);
    } else {
        if (!m_progress.contains(job))
            m_progressOrder.append(job);
        m_progress.insert(job, text);
    }
    // The new text is already stored and appears with the next redraw. A first line and a removal
    // are drawn at once, so that no finished job stays on view.
    if (m_drawnWidth > 0 && !text.isEmpty() && !m_sinceDrawn.hasExpired(RedrawIntervalMs))
        return;
    ClearProgressLine();
    DrawProgressLine();
}

void TConsole::ClearProgressLine()
{
    if (m_drawnWidth == 0)
        return;
    // Blanks rather than an escape sequence, which not every console takes.
    WriteText(stdout,
              QLatin1Char('\r') + QString(m_drawnWidth, QLatin1Char(' ')) + QLatin1Char('\r'));
    m_drawnWidth = 0;
}

void TConsole::DrawProgressLine()
{
    if (m_progressOrder.isEmpty())
        return;
    QStringList parts;
    for (const QString& job : m_progressOrder)
        parts.append(job.isEmpty() ? m_progress.value(job)
                                   : job + QStringLiteral(" ") + m_progress.value(job));
    const QString line = parts.join(QStringLiteral(" | ")).left(ProgressLineWidth);
    WriteText(stdout, line);
    m_drawnWidth = int(line.size());
    m_sinceDrawn.start();
}

QString ProgressText(qint64 value, qint64 maximum, const QString& format)
{
    // With 3 of 8 this gives 3 * 20 / 8 = 7 marks and 13 dots. A maximum of 0 gives an empty bar,
    // and a value above the maximum a full one.
    const qint64 filled =
        maximum > 0 ? qBound(qint64(0), value * BarWidth / maximum, qint64(BarWidth)) : 0;
    const QString bar = QLatin1Char('[') + QString(int(filled), QLatin1Char('#')) +
                        QString(BarWidth - int(filled), QLatin1Char('.')) + QLatin1Char(']');
    QString text = format;
    text.replace(QStringLiteral("%v"), QString::number(value));
    text.replace(QStringLiteral("%m"), QString::number(maximum));
    return bar + QLatin1Char(' ') + text;
}
