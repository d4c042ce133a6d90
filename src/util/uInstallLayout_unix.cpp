#include "util/uInstallLayout.h"

#include <QDir>
#include <QFileInfo>

namespace InstallLayout {

std::optional<TInstalledFolders> InstalledFolders(const QString& executableFolder)
{
    // The install rules put the programs into <prefix>/bin and the helpers into a folder of the
    // program's own under <prefix>/libexec, which no unpacked archive has beside it.
    const QDir folder(executableFolder);
    if (folder.dirName() != QLatin1String(DOVREL_BIN_FOLDER_NAME))
        return std::nullopt;
    const QString helpers = folder.absoluteFilePath(QStringLiteral(DOVREL_HELPERS_FROM_BIN));
    if (!QFileInfo(helpers).isDir())
        return std::nullopt;
    return TInstalledFolders{
        QDir::cleanPath(folder.absoluteFilePath(QStringLiteral(DOVREL_HELP_FROM_BIN))) +
            QLatin1Char('/'),
        QDir::cleanPath(helpers) + QLatin1Char('/')};
}

} // namespace InstallLayout
