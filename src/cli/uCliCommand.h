#pragma once

#include "settings/uApplicationFolders.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>

class TConsole;

// What a command may ask of the run around it.
class TCliContext
{
public:
    // demo: the command runs inside the demo network, on the demo's own folders. checkOnly: the
    // command only checks what it is given, before the demo network is made, so that a slip is
    // told at once; it then prints nothing unless refusing, sends nothing and writes nothing.
    TCliContext(bool demo, bool checkOnly) : m_demo(demo), m_checkOnly(checkOnly) {}

    bool CheckOnly() const { return m_checkOnly; }
    // Settled when first asked, as the window settles them at its start.
    const TApplicationFolders& Folders();
    // dvl.ini, for what a command reads of it (the type names), without settling the folders
    // outside the demo.
    QString SettingsFile();

private:
    const bool m_demo;
    const bool m_checkOnly;
    std::optional<TApplicationFolders> m_folders;
};

// One command of the program: "find", "adapters", ...
struct TCliCommand
{
    QString Name;
    QString Summary;
    // arguments start with the program and the command's name; gives the exit code.
    int (*Run)(const QStringList& arguments, TConsole& console, TCliContext& context);
};

// --check: the command checks its arguments and what it is given as it would before acting,
// then ends with exit code 0 and one line, having sent nothing.
QCommandLineOption CheckOption();
int Checked(TConsole& console);

// The program's own option, taken before the command or among its options.
QCommandLineOption DemoOption();

// Parses a command's arguments into parser, which holds its options; false when --help was
// asked for and the help has been printed. Throws EUsageError for what the parser refuses and
// for positional arguments beyond positionalCount.
bool ParseCommand(QCommandLineParser& parser, const QStringList& arguments,
                  const QString& description, int positionalCount, TConsole& console);

// The text itself when it is a dotted IPv4 address; throws EUsageError naming it otherwise.
QString RequireIP(const QString& text);
// The MAC in the program's spelling (02-00-00-11-22-33); throws EUsageError naming the text
// when it is no MAC.
QString RequireMAC(const QString& text);
