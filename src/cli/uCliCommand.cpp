#include "cli/uCliCommand.h"

#include "cli/uConsole.h"
#include "util/uMiscUtils.h"

#include <QCoreApplication>

bool ParseCommand(QCommandLineParser& parser, const QStringList& arguments,
                  const QString& description, int positionalCount, TConsole& console)
{
    parser.setApplicationDescription(description);
    const QCommandLineOption help = parser.addHelpOption();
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
