#include "settings/uApplicationSpecifical.h"

#include "settings/uSettingsFile.h"

#include <QCoreApplication>
#include <QFileInfo>

QString SettingsFilePath(const QString& programFolder)
{
    return programFolder + QStringLiteral("dvl.ini");
}

TApplicationLabels ReadApplicationSettings(const QString& programFolder)
{
    const QString path = SettingsFilePath(programFolder);
    TApplicationLabels labels;
    if (!QFileInfo::exists(path))
        return labels;
    const TSettingsFile settings = TSettingsFile::Load(path);
    labels.CompanyName =
        settings.ReadString(QStringLiteral("label"), QStringLiteral("company"), labels.CompanyName);
    labels.AppName =
        settings.ReadString(QStringLiteral("label"), QStringLiteral("appname"), labels.AppName);
    return labels;
}

QString ProgramFolder()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}
