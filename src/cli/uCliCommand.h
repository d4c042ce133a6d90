#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

class TConsole;

// One command of the program: "find", "adapters", ...
struct TCliCommand
{
    QString Name;
    QString Summary;
    // arguments start with the program and the command's name; gives the exit code.
    int (*Run)(const QStringList& arguments, TConsole& console);
};

// The program's own option, taken before the command or among its options.
QCommandLineOption DemoOption();

// Parses a command's arguments into parser, which holds its options; false when --help was
// asked for and the help has been printed. Throws EUsageError for what the parser refuses and
// for positional arguments beyond positionalCount.
bool ParseCommand(QCommandLineParser& parser, const QStringList& arguments,
                  const QString& description, int positionalCount, TConsole& console);

// The text itself when it is a dotted IPv4 address; throws EUsageError naming it otherwise.
QString RequireIP(const QString& text);
