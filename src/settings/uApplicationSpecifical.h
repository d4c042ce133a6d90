#pragma once

#include <QString>

// The settings file of the program in programFolder (ending with a separator).
QString SettingsFilePath(const QString& programFolder);

// The two labels read from the settings file; set once at start-up.
extern QString CompanyName;
extern QString AppName;

// programFolder ends with a separator.
void ReadApplicationSettings(const QString& programFolder);

// The running program's folder, ending with a separator.
QString ProgramFolder();
