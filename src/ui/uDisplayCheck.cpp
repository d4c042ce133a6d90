#include "ui/uDisplayCheck.h"

namespace {

// The platform plugins that talk to a display server named in the environment.
bool NeedsDisplayServer(const QString& platform)
{
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

// The plugin list as Qt reads it: "-platform NAME" first, then QT_QPA_PLATFORM.
QString RequestedPlatforms(const QStringList& arguments, const QProcessEnvironment& environment)
{
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("-platform") ||
            arguments.at(i) == QLatin1String("--platform"))
            return arguments.at(i + 1);
    }
    return environment.value(QStringLiteral("QT_QPA_PLATFORM"));
}

} // namespace

QString NoDisplayText(const QStringList& arguments, const QProcessEnvironment& environment)
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    Q_UNUSED(arguments);
    Q_UNUSED(environment);
    return QString();
#else
    if (!environment.value(QStringLiteral("DISPLAY")).isEmpty() ||
        !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return QString();
    const QString requested = RequestedPlatforms(arguments, environment);
    // Qt's own choice here is xcb, or wayland in a Wayland session.
    const QStringList platforms = requested.isEmpty()
                                      ? QStringList{QStringLiteral("xcb")}
                                      : requested.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& platform : platforms) {
        if (!NeedsDisplayServer(platform.section(QLatin1Char(':'), 0, 0)))
            return QString();
    }
    return QStringLiteral(
        "dovrel: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set): start it on a "
        "desktop, try it on a virtual display with \"xvfb-run dovrel --demo\", or use dovrel-cli "
        "on the command line.");
#endif
}
