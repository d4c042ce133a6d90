#include "support/NetIsolation.h"

#include <QString>

#ifdef Q_OS_LINUX
#include <net/if.h>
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
#endif

QString NetworkIsolationProblem()
{
#ifdef Q_OS_LINUX
    const QString own = NamespaceOf("/proc/self/ns/net");
    const QString host = NamespaceOf("/proc/1/ns/net");
    if (!own.isEmpty() && !host.isEmpty())
        return own == host ? QStringLiteral("this is the host's network namespace") : QString();
    // Without a view of the host's namespace: only loopback and the test beds' own links. The
    // links are asked of the kernel, as /sys/class/net shows those of whoever mounted /sys.
    struct if_nameindex* const links = ::if_nameindex();
    if (!links)
        return QStringLiteral("the network interfaces cannot be listed");
    QString problem;
    for (const struct if_nameindex* entry = links; entry->if_index != 0 && problem.isEmpty();
         ++entry) {
        const QString name = QString::fromLocal8Bit(entry->if_name);
        if (name != QLatin1String("lo") && !name.startsWith(QLatin1String("dvl")))
            problem = QStringLiteral("interface %1 is present").arg(name);
    }
    ::if_freenameindex(links);
    return problem;
#else
    return QStringLiteral("isolation can only be checked on Linux");
#endif
}
