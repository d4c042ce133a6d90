#pragma once

#include "util/uPlatform.h"

#include <QString>

class QSettings;

// What the start settles once from the settings file's labels: the per-user key and the folders.
// DataFolder ends with a separator; so does DocumentsFolder, unless the per-user store names it.
// The initialisers let a caller name only the fields it gives ({.DataFolder = ...}).
struct TApplicationFolders
{
    QString CompanyName{};
    QString AppName{};
    QString CompanyFolderName{};
    QString RegistryKeyPath{};
    QString DataFolder{};
    QString DocumentsFolder{};
    // dvl.ini: beside the program, or the demo's own; empty for the one beside the program.
    QString SettingsFile{};
};

// At most 255 characters and none of  " * / : < > ? \ |  (the empty text passes).
bool IsValidFileName(const QString& text);

// The company element of the folder paths for a company label.
QString CompanyFolderFor(const QString& companyName);

// Writes and removes dataFolder + "test.txt"; true when creating, writing and closing succeed.
bool IsFolderWritable(const QString& dataFolder);

// The per-user store (registry key HKEY_CURRENT_USER\Software\KorvoLoggers\<AppName> on Windows,
// a file in the user's configuration folder elsewhere); open from start-up to the end.
QSettings* UserStore();

// Reads the labels, opens the per-user store and settles the data and documents folders.
TApplicationFolders InitApplicationFolders(const QString& programFolder,
                                           const Platform::TSpecialFolders& specialFolders);
TApplicationFolders InitApplicationFolders();

// The demo's folders: a folder of its own in the data folder ("demo/", made here) holds its
// dvl.ini and its history, so that nothing the demo does reaches the real ones (the addresses
// searched, the operations on simulated devices). The documents folder stays.
TApplicationFolders DemoApplicationFolders(const TApplicationFolders& folders);

// Closes the per-user store at the end of the program.
void DoneApplicationFolders();
