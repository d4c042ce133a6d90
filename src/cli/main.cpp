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

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The commands that carry out an operation bear its name in the results and the history.
const QList<TCliCommand> Commands = {
    {QStringLiteral("find"), QStringLiteral("Find the devices on the networks of every adapter."),
     RunFind},
    {QStringLiteral("adapters"), QStringLiteral("List the adapters that find searches."),
     RunAdapters},
    {Operation::SetIP, QStringLiteral("Give a device a new IP address."), RunSetIP},
    {Operation::Build, QStringLiteral("Build a web file from a folder of web pages."), RunBuild},
    {Operation::UploadWeb,
     QStringLiteral("Upload a web file to devices and wait for their restart."), RunUploadWeb},
    {Operation::UploadFirmware, QStringLiteral("Upload a firmware image to devices."),
     RunUploadFirmware},
    {QStringLiteral("history"),
     QStringLiteral("Print what was built, uploaded and assigned, and when."), RunHistory},
};

QString ProgramHelp(const QCommandLineParser& parser)
{
    QStringList lines = {parser.helpText().trimmed(), QString(), QStringLiteral("Commands:")};
    // Pads names to 12 characters, so "find" gets 8 blanks; a name of 12 or more would run into
    // its summary.
    for (const TCliCommand& command : Commands)
        lines.append(QStringLiteral("  ") + command.Name.leftJustified(12) + command.Summary);
    lines.append(QString());
    lines.append(QStringLiteral("\"dovrel-cli COMMAND --help\" tells about one command."));
    return lines.join(QLatin1Char('\n'));
}

// --help and --version need no demo network.
bool AsksForHelp(const QStringList& arguments)
{
    const QStringList asking = {QStringLiteral("--help"), QStringLiteral("-h"),
                                QStringLiteral("-?"), QStringLiteral("--help-all"),
                                QStringLiteral("--version")};
    const qsizetype end = arguments.indexOf(QStringLiteral("--"));
    const QStringList options = end < 0 ? arguments : arguments.mid(0, end);
    return std::any_of(options.cbegin(), options.cend(),
                       [&](const QString& argument) { return asking.contains(argument); });
}

int Run(const QStringList& arguments, TConsole& console, TCliContext& context)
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
            return command.Run(commandArguments, console, context);
        }
    }
    throw EUsageError(QStringLiteral("unknown command: \"%1\"").arg(positional.first()));
}

int RunGuarded(TConsole& console, const std::function<int()>& run)
{
    try {
        return run();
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

} // namespace

int main(int argc, char* argv[])
{
    const bool demo = Demo::IsRequested(argc, argv);
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dovrel-cli"));
    TConsole console;
    const QStringList arguments = QCoreApplication::arguments();
    std::unique_ptr<Demo::TDemoNetwork> network;
    if (demo && !AsksForHelp(arguments)) {
        // The arguments are checked before the demo network, which takes a while, is made.
        TCliContext check(true, true);
        if (const int code = RunGuarded(console, [&] { return Run(arguments, console, check); });
            code != ExitCode::Ok)
            return code;
        // The private network has to be made while this process has a single thread.
        try {
            network = Demo::StartDemoNetwork();
        } catch (const EDovrelError& error) {
            console.Error(QStringLiteral("dovrel-cli: ") + error.text());
            return ExitCode::Failed;
        }
    }
    TCliContext context(demo, false);
    return RunGuarded(console, [&] { return Run(arguments, console, context); });
}
