#pragma once

#include <QString>

// Where the settings file lies and the two labels read from it; set once at start-up.
extern QString SettingsFilePath;
extern QString CompanyName;
extern QString AppName;

// programFolder ends with a separator.
void ReadApplicationSettings(const QString& programFolder);

// The running program's folder, ending with a separator.
QString ProgramFolder();
