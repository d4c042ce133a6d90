#include "settings/uApplicationSpecifical.h"

#include "settings/uApplicationFolders.h"
#include "settings/uSettingsFile.h"
#include "util/uInstallLayout.h"
#include "util/uPlatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// The labels of a settings file without them.
const QString DefaultCompanyName = QStringLiteral("KORVO");
const QString DefaultAppName = QStringLiteral("Dovrel");

QString ExecutableFolder()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

// An installed copy cannot write beside itself; what a portable one keeps there goes into the
// user's documents, in the folder of the default labels (the labels are read from there).
QString UserProgramFolder()
{
    const QString folder = Platform::SpecialFolders().Personal + QLatin1Char('/') +
                           CompanyFolderFor(DefaultCompanyName) + QLatin1Char('/') +
                           DefaultAppName + QLatin1Char('/');
    QDir().mkpath(folder);
    return folder;
}

} // namespace

QString CompanyName = DefaultCompanyName;
QString AppName = DefaultAppName;

QString SettingsFilePath(const QString& programFolder)
{
    return programFolder + QStringLiteral("dvl.ini");
}

void ReadApplicationSettings(const QString& programFolder)
{
    const QString path = SettingsFilePath(programFolder);
    CompanyName = DefaultCompanyName;
    AppName = DefaultAppName;
    if (!QFileInfo::exists(path))
        return;
    const TSettingsFile settings = TSettingsFile::Load(path);
    CompanyName =
        settings.ReadString(QStringLiteral("label"), QStringLiteral("company"), CompanyName);
    AppName = settings.ReadString(QStringLiteral("label"), QStringLiteral("appname"), AppName);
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
