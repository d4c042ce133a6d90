#include "util/uPlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <sys/resource.h>
#include <sys/stat.h>

namespace Platform {

namespace {

QString EnvOr(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

QString WithoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

TSpecialFolders SpecialFolders()
{
    const QString home = QDir::homePath();
    TSpecialFolders folders;
    folders.LocalAppData =
        WithoutTrailingSlash(EnvOr("XDG_DATA_HOME", home + QStringLiteral("/.local/share")));
    // The shared data folders (XDG_DATA_DIRS) belong to the system's packages, and a program run
    // as root would make its folder there; the user's own data folder serves for all users.
    folders.CommonAppData = folders.LocalAppData;
    folders.Personal =
        WithoutTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    if (folders.Personal.isEmpty())
        folders.Personal = home + QStringLiteral("/Documents");
    return folders;
}

void CreateUserStore(QSettings& store)
{
    const QString fileName = store.fileName();
    if (QFileInfo::exists(fileName))
        return;
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile file(fileName);
    file.open(QIODevice::WriteOnly);
}

bool AppendWhole(const QString& path, const QByteArray& data)
{
    // Qt opens for appending with O_APPEND, which makes each write find the end by itself.
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered) &&
           file.write(data) == data.size();
}

TPriority RaiseProcessPriority()
{
    // getpriority() may return -1 as a real value, so errno tells a failure apart.
    errno = 0;
    const int previous = getpriority(PRIO_PROCESS, 0);
    if (errno != 0)
        return 0;
    // Without the right to lower the nice value this fails, and the wait goes on at normal
    // priority.
    setpriority(PRIO_PROCESS, 0, -10);
    return previous;
}

void RestoreProcessPriority(TPriority previous)
{
    setpriority(PRIO_PROCESS, 0, previous);
}

qint64 NetworkNamespaceId()
{
    // Each namespace is a file of its own in the kernel's namespace file system.
    struct stat status;
    if (stat("/proc/thread-self/ns/net", &status) != 0)
        return 0;
    return qint64(status.st_ino);
}

void PrepareForThreads() {}

QString ArgumentPath(const QString& text)
{
    return text;
}

} // namespace Platform
