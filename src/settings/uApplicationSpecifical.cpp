#include "settings/uApplicationSpecifical.h"

#include "settings/uApplicationFolders.h"
#include "settings/uSettingsFile.h"
#include "util/uInstallLayout.h"
#include "util/uPlatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString ExecutableFolder()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

// An installed copy cannot write beside itself; what a portable one keeps there goes into the
// user's documents, in the folder of the default labels (the labels are read from there).
QString UserProgramFolder()
{
    const TApplicationLabels defaults;
    const QString folder = Platform::SpecialFolders().Personal + QLatin1Char('/') +
                           CompanyFolderFor(defaults.CompanyName) + QLatin1Char('/') +
                           defaults.AppName + QLatin1Char('/');
    QDir().mkpath(folder);
    return folder;
}

} // namespace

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
    const QString executableFolder = ExecutableFolder();
    return InstallLayout::InstalledFolders(executableFolder) ? UserProgramFolder()
                                                             : executableFolder;
}

QString HelpFolder()
{
    const QString executableFolder = ExecutableFolder();
    const auto installed = InstallLayout::InstalledFolders(executableFolder);
    return installed ? installed->Help : executableFolder;
}
