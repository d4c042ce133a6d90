#pragma once

#include <QString>

#include <optional>

// A portable copy of the program (an unpacked archive, a build's program folder) keeps its help
// pages, helpers, dvl.ini and cob/ beside the executable. An installed copy (a system package
// under /usr, the installer's folder under Program Files) lies in a folder that its users cannot
// write, with the help pages and helpers where the system's layout puts them.
namespace InstallLayout {

struct TInstalledFolders
{
    // Each ends with a separator.
    QString Help;
    QString Helpers;
};

// The folders of the installed copy whose executable lies in executableFolder (ending with a
// separator); nothing when that copy is a portable one.
std::optional<TInstalledFolders> InstalledFolders(const QString& executableFolder);

} // namespace InstallLayout
