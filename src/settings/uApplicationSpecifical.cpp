/*
 * Reads the company and application labels from the settings file in the program's folder into two
 * globals, which keep their built-in values where the file, the section or a key is missing.
 */
#include "settings/uApplicationSpecifical.h"

#include "settings/uSettingsFile.h"

#include <QCoreApplication>
#include <QFileInfo>

QString CompanyName = QStringLiteral("KORVO");
QString AppName = QStringLiteral("Dovrel");

QString SettingsFilePath(const QString& programFolder)
{
    return programFolder + QStringLiteral("dvl.ini");
}

void ReadApplicationSettings(const QString& programFolder)
{
    const QString path = SettingsFilePath(programFolder);
    // Set back first, so that a call for a folder without the file does not keep labels from an
    // earlier call.
    CompanyName = QStringLiteral("KORVO");
    AppName = QStringLiteral("Dovrel");
    if (!QFileInfo::exists(path))
        return;
    const TSettingsFile settings = TSettingsFile::Load(path);
    CompanyName =
        settings.ReadString(QStringLiteral("label"), QStringLiteral("company"), CompanyName);
    AppName = settings.ReadString(QStringLiteral("label"), QStringLiteral("appname"), AppName);
}

QString ProgramFolder()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}
