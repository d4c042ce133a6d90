#include "cli/uCliCommand.h"

#include "cli/uConsole.h"
#include "settings/uApplicationSpecifical.h"
#include "util/uDemoNetwork.h"
#include "util/uErrors.h"
#include "util/uMiscUtils.h"

#include <QCoreApplication>

const TApplicationFolders& TCliContext::Folders()
{
    if (!m_folders) {
        m_folders = InitApplicationFolders();
        if (m_demo)
            m_folders = DemoApplicationFolders(*m_folders);
    }
    return *m_folders;
}

QString TCliContext::SettingsFile()
{
    return m_demo ? Folders().SettingsFile : SettingsFilePath(ProgramFolder());
}

QCommandLineOption CheckOption()
{
    return QCommandLineOption(QStringLiteral("check"),
                              QStringLiteral("Only check the arguments and the files, as before "
                                             "acting, and send nothing; exit code 2 names what "
                                             "is wrong."));
}

int Checked(TConsole& console)
{
    console.Line(QStringLiteral("Checked: nothing was sent."));
    return ExitCode::Ok;
}

QCommandLineOption DemoOption()
{
    return QCommandLineOption(Demo::Option.mid(2), Demo::OptionDescription());
}

bool ParseCommand(QCommandLineParser& parser, const QStringList& arguments,
                  const QString& description, int positionalCount, TConsole& console)
{
    parser.setApplicationDescription(description);
    const QCommandLineOption help = parser.addHelpOption();
    // main() has made the demo network already when it is asked for.
    parser.addOption(DemoOption());
    if (!parser.parse(arguments))
        throw EUsageError(parser.errorText());
    if (parser.isSet(help)) {
        // The parser names the program only; the command belongs in the usage line too.
        QString text = parser.helpText().trimmed();
        // Turns "Usage: dovrel-cli [options]" into "Usage: dovrel-cli find [options]".
        text.replace(QCoreApplication::arguments().constFirst(), arguments.constFirst());
        console.Line(text);
        return false;
    }
    const QStringList positional = parser.positionalArguments();
    // Only a surplus is refused, and the first one is named; too few arguments pass, so the caller
    // has to check for them.
    if (positional.size() > positionalCount)
        throw EUsageError(QStringLiteral("unexpected argument: ") + positional.at(positionalCount));
    return true;
}

QString RequireIP(const QString& text)
{
    if (!IsValidIP(text))
        throw EUsageError(QStringLiteral("invalid IP address: \"%1\"").arg(text));
    return text;
}

QString RequireMAC(const QString& text)
{
    const std::optional<QByteArray> mac = ParseMAC(text);
    if (!mac)
        throw EUsageError(QStringLiteral("invalid MAC address: \"%1\"").arg(text));
    return MACText(*mac, QLatin1Char('-'));
}
