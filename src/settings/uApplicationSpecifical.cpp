#include "settings/uApplicationSpecifical.h"

#include "settings/uSettingsFile.h"

#include <QCoreApplication>
#include <QFileInfo>

QString SettingsFilePath;
QString CompanyName = QStringLiteral("KORVO");
QString AppName = QStringLiteral("Dovrel");

void ReadApplicationSettings(const QString& programFolder)
{
    SettingsFilePath = programFolder + QStringLiteral("dvl.ini");
    CompanyName = QStringLiteral("KORVO");
    AppName = QStringLiteral("Dovrel");
    if (!QFileInfo::exists(SettingsFilePath))
        return;
    const TSettingsFile settings = TSettingsFile::Load(SettingsFilePath);
    CompanyName =
        settings.ReadString(QStringLiteral("label"), QStringLiteral("company"), CompanyName);
    AppName = settings.ReadString(QStringLiteral("label"), QStringLiteral("appname"), AppName);
}

QString ProgramFolder()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}
