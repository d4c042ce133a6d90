#include "pipeline/uCommandRunner.h"

#include "pipeline/uTftpClient.h"
#include "util/uProcessTree.h"

TCommandRunner::TCommandRunner(QObject* parent) : QObject(parent) {}

void TCommandRunner::Start()
{
    m_lines.clear();
    m_partialLine.clear();
    m_afterCr = false;
    m_succeeded = false;
    m_state = TState::Running;
    StartWork();
}

void TCommandRunner::Stop()
{
    if (!IsRunning())
        return;
    StopWork();
    Terminate(false);
}

QString TCommandRunner::CapturedOutput() const
{
    QString text;
    for (const QString& line : m_lines)
        text += line + QLatin1Char('\n');
    return text;
}

void TCommandRunner::AddOutput(const QByteArray& bytes)
{
    for (const char byte : bytes) {
        const bool lfOfCrLf = m_afterCr && byte == '\n';
        m_afterCr = byte == '\r';
        if (lfOfCrLf)
            continue;
        if (byte == '\r' || byte == '\n') {
            AddLine(QString::fromLocal8Bit(m_partialLine));
            m_partialLine.clear();
        } else {
            m_partialLine += byte;
        }
    }
}

void TCommandRunner::AddLine(const QString& line)
{
    if (IsRunning())
        m_lines.append(line);
}

void TCommandRunner::Terminate(bool succeeded)
{
    if (!IsRunning())
        return;
    if (!m_partialLine.isEmpty())
        m_lines.append(QString::fromLocal8Bit(m_partialLine));
    m_partialLine.clear();
    m_succeeded = succeeded;
    m_state = TState::Terminated;
    emit OnTerminated(this);
}

void TCommandRunner::FailStart()
{
    if (IsRunning())
        m_state = TState::StartFailed;
}

TProcessRunner::TProcessRunner(const QString& program, const QStringList& arguments,
                               const QString& workingFolder, QObject* parent)
    : TCommandRunner(parent), m_process(new QProcess(this)), m_program(program),
      m_arguments(arguments)
{
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setWorkingDirectory(workingFolder);
    ProcessTree::Prepare(*m_process);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &TProcessRunner::ReadOutput);
    connect(m_process, &QProcess::finished, this, &TProcessRunner::ProcessFinished);
    connect(m_process, &QProcess::errorOccurred, this, &TProcessRunner::ProcessError);
}

TProcessRunner::~TProcessRunner()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    // The program goes on alone; its output is still read, or a full pipe would stall it.
    m_process->disconnect(this);
    m_process->setParent(nullptr);
    connect(m_process, &QProcess::readyReadStandardOutput, m_process,
            [process = m_process] { process->readAllStandardOutput(); });
    connect(m_process, &QProcess::finished, m_process, &QObject::deleteLater);
}

void TProcessRunner::StartWork()
{
    m_exitCode = 0;
    m_exitStatus = QProcess::NormalExit;
    m_startError.clear();
    m_process->start(m_program, m_arguments);
    ProcessTree::Adopt(*m_process);
}

void TProcessRunner::StopWork()
{
    // A converter may have started programs of its own; none of them outlives the stop.
    ProcessTree::Kill(*m_process);
}

void TProcessRunner::ReadOutput()
{
    AddOutput(m_process->readAllStandardOutput());
}

void TProcessRunner::ProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    ReadOutput();
    m_exitCode = exitCode;
    m_exitStatus = exitStatus;
    Terminate(exitStatus == QProcess::NormalExit && exitCode == 0);
}

void TProcessRunner::ProcessError(QProcess::ProcessError error)
{
    if (error != QProcess::FailedToStart)
        return;
    m_startError = m_process->errorString();
    FailStart();
}

namespace {

// Often enough for a progress bar, seldom enough that the reports cost the transfer nothing.
constexpr qint64 ProgressIntervalMs = 50;

} // namespace

TTftpRunner::TTftpRunner(const QString& host, const QString& localFile, const QString& remoteName,
                         quint16 port, QObject* parent)
    : TCommandRunner(parent), m_client(new TTftpClient(this)), m_host(host), m_localFile(localFile),
      m_remoteName(remoteName), m_port(port)
{
    connect(m_client, &TTftpClient::Line, this, &TTftpRunner::AddLine);
    connect(m_client, &TTftpClient::Finished, this, &TTftpRunner::Terminate);
    connect(m_client, &TTftpClient::Progress, this, &TTftpRunner::ForwardProgress);
}

TTftpRunner::~TTftpRunner()
{
    if (!m_client->IsRunning())
        return;
    m_client->disconnect(this);
    m_client->setParent(nullptr);
    connect(m_client, &TTftpClient::Finished, m_client, &QObject::deleteLater);
}

void TTftpRunner::StartWork()
{
    m_sinceProgress.invalidate();
    m_client->Put(m_host, m_localFile, m_remoteName, m_port);
}

void TTftpRunner::StopWork()
{
    // The client's last line and its end come before Abort returns.
    m_client->Abort();
}

void TTftpRunner::ForwardProgress(qint64 sent, qint64 total)
{
    if (sent < total && m_sinceProgress.isValid() && m_sinceProgress.elapsed() < ProgressIntervalMs)
        return;
    m_sinceProgress.start();
    emit Progress(sent, total);
}
