#include "support/NetIsolation.h"

#include <QFile>

#include <unistd.h>

namespace {

// The namespace a /proc link names, such as "net:[4026531840]"; empty when it cannot be read.
QString NamespaceOf(const char* link)
{
    char target[64] = {};
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    return length > 0 ? QString::fromLatin1(target, length) : QString();
}

} // namespace

QString NetworkIsolationProblem()
{
    const QString own = NamespaceOf("/proc/self/ns/net");
    const QString host = NamespaceOf("/proc/1/ns/net");
    if (!own.isEmpty() && !host.isEmpty())
        return own == host ? QStringLiteral("this is the host's network namespace") : QString();
    // Without a view of the host's namespace: only loopback and the test beds' own links. The
    // links come from /proc, which shows this thread's namespace; /sys/class/net shows the one of
    // whoever mounted /sys, the host's unless the runner mounted its own.
    QFile devices(QStringLiteral("/proc/thread-self/net/dev"));
    if (!devices.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("the links of this namespace cannot be read");
    const QStringList lines = QString::fromLatin1(devices.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines.mid(2)) {
        const QString link = line.section(QLatin1Char(':'), 0, 0).trimmed();
        if (!link.isEmpty() && link != QLatin1String("lo") &&
            !link.startsWith(QLatin1String("dvl")))
            return QStringLiteral("interface %1 is present").arg(link);
    }
    return QString();
}
