#include "pipeline/uCommandRunner.h"

#include "pipeline/uTftpClient.h"
#include "util/uProcessTree.h"

#include <QCoreApplication>
#include <QThread>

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
    : TCommandRunner(parent), m_thread(new QThread), m_client(new TTftpClient), m_host(host),
      m_localFile(localFile), m_remoteName(remoteName), m_port(port)
{
    m_client->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_client, &QObject::deleteLater);
    connect(m_client, &TTftpClient::Line, this, &TTftpRunner::AddLine);
    connect(m_client, &TTftpClient::Finished, this, &TTftpRunner::Terminate);
    m_progress = connect(m_client, &TTftpClient::Progress, m_client,
                         [this](qint64 sent, qint64 total) { ForwardProgress(sent, total); });
    // Started here, by the caller's thread, so that the worker shares its network namespace.
    m_thread->start();
}

TTftpRunner::~TTftpRunner()
{
    bool goesOn = false;
    // On the worker, so that none of the client's reports to this runner is under way meanwhile.
    QMetaObject::invokeMethod(
        m_client,
        [this, &goesOn] {
            m_client->disconnect(this);
            disconnect(m_progress);
            goesOn = m_client->IsRunning();
            if (goesOn)
                connect(m_client, &TTftpClient::Finished, m_thread, &QThread::quit,
                        Qt::DirectConnection);
            else
                m_thread->quit();
        },
        Qt::BlockingQueuedConnection);
    if (goesOn) {
        // The transfer goes on alone; its thread ends with it and cleans up after itself.
        connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
        return;
    }
    m_thread->wait();
    delete m_thread;
}

void TTftpRunner::StartWork()
{
    QMetaObject::invokeMethod(m_client, [this] {
        m_sinceProgress.invalidate();
        m_client->Put(m_host, m_localFile, m_remoteName, m_port);
    });
}

void TTftpRunner::StopWork()
{
    QMetaObject::invokeMethod(m_client, &TTftpClient::Abort, Qt::BlockingQueuedConnection);
    // The client's last line and its end are queued to us by now; they are taken in before Stop
    // returns.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void TTftpRunner::ForwardProgress(qint64 sent, qint64 total)
{
    if (sent < total && m_sinceProgress.isValid() && m_sinceProgress.elapsed() < ProgressIntervalMs)
        return;
    m_sinceProgress.start();
    QMetaObject::invokeMethod(
        this, [this, sent, total] { emit Progress(sent, total); }, Qt::QueuedConnection);
}
