#pragma once

#include <QString>

// The settings file of the program in programFolder (ending with a separator).
QString SettingsFilePath(const QString& programFolder);

// The two labels of the settings file, with the values they have where it gives none.
struct TApplicationLabels
{
    QString CompanyName = QStringLiteral("KORVO");
    QString AppName = QStringLiteral("Dovrel");
};

// programFolder ends with a separator.
TApplicationLabels ReadApplicationSettings(const QString& programFolder);

// The running program's folder, ending with a separator.
QString ProgramFolder();
