#include "cli/uCliCommand.h"

#include "cli/uConsole.h"
#include "util/uDemoNetwork.h"
#include "util/uErrors.h"
#include "util/uMiscUtils.h"

#include <QCoreApplication>

QCommandLineOption DemoOption()
{
    return QCommandLineOption(Demo::Option.mid(2), Demo::OptionHelp);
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
        text.replace(QCoreApplication::arguments().constFirst(), arguments.constFirst());
        console.Line(text);
        return false;
    }
    const QStringList positional = parser.positionalArguments();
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
