#include "cli/uCliCommand.h"
#include "cli/uCliFind.h"
#include "cli/uCliHistory.h"
#include "cli/uCliPipeline.h"
#include "cli/uCliSetIP.h"
#include "cli/uConsole.h"
#include "settings/uApplicationFolders.h"
#include "settings/uHistoryWords.h"
#include "util/uAppInfo.h"
#include "util/uDemoNetwork.h"
#include "util/uErrors.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The commands that keep the history settle the folders when they start, as the window does.
template <int (*run)(const QStringList&, TConsole&, const TApplicationFolders&)>
int WithFolders(const QStringList& arguments, TConsole& console)
{
    return run(arguments, console, InitApplicationFolders());
}

// The commands that carry out an operation bear its name in the results and the history.
const QList<TCliCommand> Commands = {
    {QStringLiteral("find"), QStringLiteral("Find the devices on the networks of every adapter."),
     RunFind},
    {QStringLiteral("adapters"), QStringLiteral("List the adapters that find searches."),
     RunAdapters},
    {Operation::SetIP, QStringLiteral("Give a device a new IP address."), WithFolders<RunSetIP>},
    {Operation::Build, QStringLiteral("Build a web file from a folder of web pages."),
     WithFolders<RunBuild>},
    {Operation::UploadWeb,
     QStringLiteral("Upload a web file to devices and wait for their restart."),
     WithFolders<RunUploadWeb>},
    {Operation::UploadFirmware, QStringLiteral("Upload a firmware image to devices."),
     WithFolders<RunUploadFirmware>},
    {QStringLiteral("history"),
     QStringLiteral("Print what was built, uploaded and assigned, and when."),
     WithFolders<RunHistory>},
};

QString ProgramHelp(const QCommandLineParser& parser)
{
    QStringList lines = {parser.helpText().trimmed(), QString(), QStringLiteral("Commands:")};
    for (const TCliCommand& command : Commands)
        lines.append(QStringLiteral("  ") + command.Name.leftJustified(12) + command.Summary);
    lines.append(QString());
    lines.append(QStringLiteral("\"dovrel-cli COMMAND --help\" tells about one command."));
    return lines.join(QLatin1Char('\n'));
}

int Run(const QStringList& arguments, TConsole& console)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(AppInfo::Title + QStringLiteral(" on the command line."));
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Print the program's version."));
    parser.addOption(version);
    parser.addOption(DemoOption());
    parser.addPositionalArgument(QStringLiteral("COMMAND"), QStringLiteral("What to do."),
                                 QStringLiteral("COMMAND [options]"));
    if (!parser.parse(arguments))
        throw EUsageError(parser.errorText());
    if (parser.isSet(version)) {
        console.Line(AppInfo::Version);
        return ExitCode::Ok;
    }
    const QStringList positional = parser.positionalArguments();
    if (parser.isSet(help)) {
        console.Line(ProgramHelp(parser));
        return ExitCode::Ok;
    }
    if (positional.isEmpty())
        throw EUsageError(QStringLiteral("no command given (see --help)"));
    for (const TCliCommand& command : Commands) {
        if (command.Name == positional.first()) {
            QStringList commandArguments = positional.mid(1);
            commandArguments.prepend(arguments.first() + QLatin1Char(' ') + command.Name);
            return command.Run(commandArguments, console);
        }
    }
    throw EUsageError(QStringLiteral("unknown command: \"%1\"").arg(positional.first()));
}

} // namespace

int main(int argc, char* argv[])
{
    // The private network has to be made while this process has a single thread.
    std::unique_ptr<Demo::TDemoNetwork> demo;
    if (Demo::IsRequested(argc, argv)) {
        try {
            demo = Demo::StartDemoNetwork();
        } catch (const EDovrelError& error) {
            std::fprintf(stderr, "dovrel-cli: %s\n", qPrintable(error.text()));
            return ExitCode::Failed;
        }
    }
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dovrel-cli"));
    TConsole console;
    try {
        return Run(QCoreApplication::arguments(), console);
    } catch (const EUsageError& error) {
        console.Error(QStringLiteral("dovrel-cli: ") + error.text());
        return ExitCode::Usage;
    } catch (const EDovrelError& error) {
        console.Error(error.text());
        return ExitCode::Failed;
    } catch (const std::exception& error) {
        console.Error(QString::fromLocal8Bit(error.what()));
        return ExitCode::Failed;
    }
}
