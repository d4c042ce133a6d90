/*
 * Creates a network namespace with the ip tool, runs programs in it and moves the calling thread
 * in and out. Commands that are waited for go through Run, which keeps the first failure in
 * m_problem; long-running ones are held in m_started until the destructor kills them. TNetnsVisit
 * does the thread's move with setns and keeps a descriptor of the home namespace for the way back.
 */
#include "support/TestNetns.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

TTestNetns::TTestNetns(const QString& tag)
    : m_name(QStringLiteral("dvl%1%2").arg(QCoreApplication::applicationPid()).arg(tag))
{
    Run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), m_name}) &&
        Exec({QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"),
              QStringLiteral("lo"), QStringLiteral("up")});
}

TTestNetns::~TTestNetns()
{
    // Order matters: the thread goes home first, and the programs are ended before the name is
    // deleted, since a process still inside would keep the namespace alive.
    Leave();
    for (QProcess* process : std::as_const(m_started)) {
        process->kill();
        process->waitForFinished();
        delete process;
    }
    Run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("delete"), m_name});
}

bool TTestNetns::Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // ip writes its errors to standard error; merging the channels gets them into the problem text
    // below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
        process.exitCode() == 0)
        return true;
    // The first failure is kept, as later ones may merely follow from it.
    if (m_problem.isEmpty())
        m_problem = QStringLiteral("%1 %2 failed: %3")
                        .arg(program, arguments.join(QLatin1Char(' ')),
                             QString::fromLocal8Bit(process.readAll()).trimmed());
    return false;
}

bool TTestNetns::Exec(const QStringList& command)
{
    return Run(QStringLiteral("ip"),
               QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_name} + command);
}

bool TTestNetns::Exec(const QString& command)
{
    // No shell is involved, so quotes do not group words, and two blanks in a row would yield an
    // empty argument.
    return Exec(command.split(QLatin1Char(' ')));
}

// Returns without waiting for the program to be up. The process belongs to m_started and is
// deleted by the destructor, so the caller must not delete it.
QProcess* TTestNetns::Start(const QStringList& command)
{
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    // A test that crashes leaves no server behind, holding its port and its output.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process->start(QStringLiteral("ip"),
                   QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_name} + command);
    m_started.append(process);
    return process;
}

QString TNetnsVisit::Enter(const QString& name)
{
    // A network namespace belongs to a thread, hence thread-self rather than self. Home is
    // recorded once, so entering a second namespace without Leave still leads back to the first
    // starting point.
    if (m_home < 0)
        m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target =
        ::open(qPrintable(QStringLiteral("/run/netns/") + name), O_RDONLY | O_CLOEXEC);
    const bool entered = m_home >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    // Read before the close below, which may change errno.
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    if (target >= 0)
        ::close(target);
    if (entered)
        return QString();
    return QStringLiteral("cannot enter the network namespace %1: %2").arg(name, reason);
}

void TNetnsVisit::Leave()
{
    if (m_home < 0)
        return;
    if (::setns(m_home, CLONE_NEWNET) != 0)
        qFatal("cannot return from a network namespace: %s", std::strerror(errno));
    ::close(m_home);
    // Marks the visit as over, so a further Leave, such as the destructor's, does nothing.
    m_home = -1;
}

bool TTestNetns::Enter()
{
    const QString problem = m_visit.Enter(m_name);
    if (!problem.isEmpty() && m_problem.isEmpty())
        m_problem = problem;
    return problem.isEmpty();
}

void TTestNetns::Leave()
{
    m_visit.Leave();
}

QString TftpdProblem()
{
    // The kernel's answer ends in a newline, hence the trimming before it is compared with "deny".
    QFile setgroups(QStringLiteral("/proc/self/setgroups"));
    if (setgroups.open(QIODevice::ReadOnly) && setgroups.readAll().trimmed() == "deny")
        return QStringLiteral("tftpd-hpa cannot serve in this user namespace; run as root");
    return QString();
}
