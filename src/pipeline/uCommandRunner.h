#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QStringList>

class TTftpClient;

// One piece of the pipeline's work that prints lines and ends: an external program, or a TFTP
// transfer. It lives on the thread that made it; its signals come from that thread's event loop.
class TCommandRunner : public QObject
{
    Q_OBJECT

public:
    // Releasing a runner whose work still runs leaves the work to go on alone: its further output
    // is dropped and no OnTerminated follows.
    ~TCommandRunner() override = default;

    // Returns at once. Clears the captured output first.
    void Start();
    // Ends the work at once; returns after OnTerminated has been handled.
    void Stop();

    bool IsRunning() const { return m_state == TState::Running; }
    bool Terminated() const { return m_state == TState::Terminated; }
    bool StartFailed() const { return m_state == TState::StartFailed; }
    // After OnTerminated: whether the work did what it was asked (a stopped one did not).
    bool Succeeded() const { return m_succeeded; }

    // Every complete line so far, standard output and standard error together.
    QStringList CapturedLines() const { return m_lines; }
    // The same as one text in which every line ends with a line break.
    QString CapturedOutput() const;

signals:
    // Once, after the work has ended, also after Stop; never after a failed start.
    void OnTerminated(TCommandRunner* sender);
    // Work that knows its size tells how far it has come.
    void Progress(qint64 done, qint64 total);

protected:
    explicit TCommandRunner(QObject* parent);

    virtual void StartWork() = 0;
    // Must end the work before it returns; Terminate is called after it in any case.
    virtual void StopWork() = 0;

    // Output in any pieces; lines end at CR, LF or CR LF.
    void AddOutput(const QByteArray& bytes);
    void AddLine(const QString& line);
    void Terminate(bool succeeded);
    void FailStart();

private:
    enum class TState
    {
        Idle,
        Running,
        Terminated,
        StartFailed
    };

    QStringList m_lines;
    QByteArray m_partialLine;
    bool m_afterCr = false;
    TState m_state = TState::Idle;
    bool m_succeeded = false;
};

// Runs a program with an argument list, never through a shell.
class TProcessRunner : public TCommandRunner
{
    Q_OBJECT

public:
    TProcessRunner(const QString& program, const QStringList& arguments,
                   const QString& workingFolder, QObject* parent = nullptr);
    ~TProcessRunner() override;

    // After OnTerminated.
    bool Crashed() const { return m_exitStatus == QProcess::CrashExit; }
    int ExitCode() const { return m_exitCode; }
    // After a failed start: the system's reason.
    QString StartError() const { return m_startError; }

protected:
    void StartWork() override;
    void StopWork() override;

private:
    void ReadOutput();
    void ProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void ProcessError(QProcess::ProcessError error);

    QProcess* m_process;
    const QString m_program;
    const QStringList m_arguments;
    int m_exitCode = 0;
    QProcess::ExitStatus m_exitStatus = QProcess::NormalExit;
    QString m_startError;
};

// Sends one file by TFTP on the runner's thread, whose event loop drives the transfer: the
// client's report lines are the runner's output, its end is the runner's. A runner released while
// its transfer still runs leaves the transfer to go on alone on that thread.
class TTftpRunner : public TCommandRunner
{
    Q_OBJECT

public:
    TTftpRunner(const QString& host, const QString& localFile, const QString& remoteName,
                quint16 port = 69, QObject* parent = nullptr);
    ~TTftpRunner() override;

protected:
    void StartWork() override;
    void StopWork() override;

private:
    // At most one progress report per interval, and always the last one.
    void ForwardProgress(qint64 sent, qint64 total);

    TTftpClient* m_client;
    QElapsedTimer m_sinceProgress;
    const QString m_host;
    const QString m_localFile;
    const QString m_remoteName;
    const quint16 m_port;
};
