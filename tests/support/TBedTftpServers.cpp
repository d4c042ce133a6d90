#include "support/TBedTftpServers.h"

#include "support/TDeviceBed.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <csignal>

namespace {

const int ReadyAttempts = 50;
const int ReadyWaitMs = 100;

// A server is ready once it answers: a read of a missing file gets its error back.
bool Answers(const QString& ip)
{
    QUdpSocket probe;
    const QByteArray request("\0\1missing\0octet\0", 17);
    for (int attempt = 0; attempt < ReadyAttempts; ++attempt) {
        probe.writeDatagram(request, QHostAddress(ip), 69);
        if (probe.waitForReadyRead(ReadyWaitMs))
            return true;
    }
    return false;
}

} // namespace

TBedTftpServers::TBedTftpServers() = default;

TBedTftpServers::~TBedTftpServers()
{
    for (const std::unique_ptr<QProcess>& server : m_servers) {
        server->kill();
        server->waitForFinished();
    }
}

QString TBedTftpServers::Start(TDeviceBed& bed, int index)
{
    const QString netns = bed.namespaceOf(index);
    auto served = std::make_unique<QTemporaryDir>();
    if (!served->isValid())
        return served->errorString();
    const QString ip = bed.device(index).ip;
    auto server = std::make_unique<QProcess>();
    server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server->start(QStringLiteral("ip"),
                  {"netns", "exec", netns, "/usr/sbin/in.tftpd", "--foreground", "--secure",
                   "--create", "--user", "root", "--address", ip + ":69", served->path()});
    if (!server->waitForStarted())
        return server->errorString();
    m_servers.push_back(std::move(server));
    m_served.push_back(std::move(served));
    return Answers(ip) ? QString() : QStringLiteral("no TFTP server answers on ") + ip;
}

QString TBedTftpServers::Served(int n) const
{
    return m_served.at(size_t(n))->path();
}

bool TBedTftpServers::HoldTransfers(int n, bool held)
{
    // tftpd-hpa serves each transfer in a child process of its own.
    const qint64 server = m_servers.at(size_t(n))->processId();
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(server));
    if (!children.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> pids = children.readAll().simplified().split(' ');
    bool any = false;
    for (const QByteArray& pid : pids) {
        if (!pid.isEmpty() && kill(pid_t(pid.toLongLong()), held ? SIGSTOP : SIGCONT) == 0)
            any = true;
    }
    return any;
}
