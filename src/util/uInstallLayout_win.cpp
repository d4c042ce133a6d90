#include "util/uInstallLayout.h"

#include <QDir>

#include <windows.h>

namespace InstallLayout {

namespace {

// The installer records the folder it installed into; the program is read from there alone.
QString RecordedInstallFolder()
{
    wchar_t value[4096];
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KorvoLoggers\\Dovrel", L"InstallFolder",
                     RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return QString();
    return QString::fromWCharArray(value);
}

QString Cleaned(const QString& folder)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(folder));
}

} // namespace

std::optional<TInstalledFolders> InstalledFolders(const QString& executableFolder)
{
    // A copy of the installed folder taken elsewhere is a portable one.
    const QString recorded = RecordedInstallFolder();
    if (recorded.isEmpty() ||
        Cleaned(recorded).compare(Cleaned(executableFolder), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return TInstalledFolders{executableFolder, executableFolder};
}

} // namespace InstallLayout
