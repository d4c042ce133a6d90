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

// The program folder, ending with a separator: dvl.ini, cob/ and the converter are there. It is
// the executable's folder, or for an installed copy, whose folder its users cannot write,
// <documents>/KorvoLoggers/Dovrel/ of the user.
QString ProgramFolder();

// The folder of the help pages, ending with a separator: the executable's, or where the system's
// layout puts an installed copy's.
QString HelpFolder();
