#pragma once

#include <QString>
#include <QStringList>

// The program's own texts that more than one window (and the command line) show.
namespace AppInfo {

inline const QString Title = QStringLiteral("Dovrel");
inline const QString Version = QStringLiteral("version 1.1.00");
inline const QString MainCaption = Title + QStringLiteral(" - ") + Version;

inline QStringList MakerInfoLines()
{
    return {QStringLiteral("Designed by Korvo Loggers"), QStringLiteral("Na Vysluni 7, Korvov"),
            QStringLiteral("Czech Republic")};
}

} // namespace AppInfo
