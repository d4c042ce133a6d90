#pragma once

#include "util/uPlatform.h"

#include <QString>

#include <memory>

class QSettings;

// Settled once by InitApplicationFolders.
extern QString CompanyFolderName;
extern QString RegistryKeyPath;
extern QString DataFolder;
extern QString DocumentsFolder;

// At most 255 characters and none of  " * / : < > ? \ |  (the empty text passes).
bool IsValidFileName(const QString& text);

// The company element of the folder paths for a company label.
QString CompanyFolderFor(const QString& companyName);

// Writes and removes DataFolder + "test.txt"; true when creating, writing and closing succeed.
bool IsFolderWritable();

// The per-user store (registry key HKEY_CURRENT_USER\Software\KorvoLoggers\<AppName> on Windows,
// a file in the user's configuration folder elsewhere); open from start-up to the end.
QSettings* UserStore();

// Reads the labels, opens the per-user store and settles the data and documents folders.
void InitApplicationFolders(const QString& programFolder,
                            const Platform::TSpecialFolders& specialFolders);
void InitApplicationFolders();

// Closes the per-user store at the end of the program.
void DoneApplicationFolders();
