#include "support/NetIsolation.h"

#include <QDir>

#ifdef Q_OS_LINUX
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
    // Without a view of the host's namespace: only loopback and the test beds' own links.
    const QStringList links = QDir(QStringLiteral("/sys/class/net"))
                                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& link : links) {
        if (link != QLatin1String("lo") && !link.startsWith(QLatin1String("dvl")))
            return QStringLiteral("interface %1 is present").arg(link);
    }
    return QString();
#else
    return QStringLiteral("isolation can only be checked on Linux");
#endif
}
