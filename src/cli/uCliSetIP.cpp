#include "cli/uCliSetIP.h"

#include "cli/uCliCommand.h"
#include "cli/uConsole.h"
#include "device/uAdapterPorts.h"
#include "ipassign/uAddressChange.h"
#include "ipassign/uAddressCheck.h"
#include "ipassign/uAddressVerify.h"
#include "ipassign/uIPSetup.h"
#include "util/uErrors.h"

#include <QRegularExpression>

namespace {

// The window's texts break their lines for a message box; a terminal wraps by itself.
QString ConsoleText(QString text)
{
    static const QRegularExpression wrap(QStringLiteral("\\s*\r?\n\\s*"));
    return text.replace(wrap, QStringLiteral(" ")).trimmed();
}

// A question of the window's that a script cannot answer: the run stops, and says how to go on.
void QuestionRefused(const QString& question, TConsole& console)
{
    console.Error(QStringLiteral("dovrel-cli: ") + question +
                  QStringLiteral(" Not asked here: --yes uses it all the same."));
}

TAddressChangeReport ConsoleReport(bool yes, TConsole& console)
{
    TAddressChangeReport report;
    report.Confirm = [yes, &console](const QString& question) {
        if (!yes)
            QuestionRefused(ConsoleText(question), console);
        return yes;
    };
    report.Testing = [&console](bool running) {
        if (running)
            console.Line(TestingIPText);
    };
    report.Sent = [&console](const QStringList& failures) {
        for (const QString& line : failures)
            console.Error(line);
    };
    report.Waiting = [&console](bool waiting, const QString& ip) {
        if (waiting)
            console.Line(WaitingText(ip));
    };
    return report;
}

// Whether the device answers at its new address decides the exit code; what the change did stands
// on standard output only once the device answered there (or without the wait).
int ExitCodeOf(const TAddressChangeOutcome& outcome, TConsole& console)
{
    switch (outcome.End) {
    case TAddressChangeOutcome::Refused:
        throw EUsageError(outcome.Text);
    case TAddressChangeOutcome::Declined:
        return ExitCode::Failed;
    case TAddressChangeOutcome::ArpFailed:
    case TAddressChangeOutcome::BehindRouter:
        console.Error(ConsoleText(outcome.Text));
        return ExitCode::Failed;
    case TAddressChangeOutcome::Sent:
        break;
    }
    if (!outcome.Answer) {
        console.Line(ConsoleText(outcome.Text));
        return ExitCode::Ok;
    }
    const bool answered = outcome.Answer->Answered;
    const QStringList lines =
        ChangeReportText(ConsoleText(outcome.Text), outcome.IP, outcome.MAC, *outcome.Answer)
            .split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (answered)
            console.Line(line);
        else
            console.Error(line);
    }
    return answered ? ExitCode::Ok : ExitCode::Failed;
}

} // namespace

int RunSetIP(const QStringList& arguments, TConsole& console)
{
    QCommandLineParser parser;
    const QCommandLineOption macOption(
        QStringLiteral("mac"),
        QStringLiteral("The device's MAC address: 02-00-00-11-22-33, 02:00:00:11:22:33 or "
                       "020000112233."),
        QStringLiteral("MAC"));
    const QCommandLineOption ipOption(QStringLiteral("ip"), QStringLiteral("The new address."),
                                      QStringLiteral("NEW"));
    const QCommandLineOption oldOption(
        QStringLiteral("old"),
        QStringLiteral("The device's present address; the same as NEW skips the test of whether "
                       "NEW is free."),
        QStringLiteral("OLD"));
    const QCommandLineOption yes(
        QStringLiteral("yes"),
        QStringLiteral("Use NEW even when something answers there, or when it lies outside "
                       "every network of this computer."));
    const QCommandLineOption arp(QStringLiteral("arp"),
                                 QStringLiteral("Assign through the host's ARP table and a "
                                                "connection attempt instead."));
    const QCommandLineOption noVerify(
        QStringLiteral("no-verify"),
        QStringLiteral("Do not wait for the device to answer at NEW; exit code 0 once the "
                       "address is sent."));
    parser.addOptions({macOption, ipOption, oldOption, yes, arp, noVerify});
    if (!ParseCommand(parser, arguments,
                      QStringLiteral("Gives a device a new IP address by the IP-SETUP broadcast, "
                                     "or through the ARP table."),
                      0, console))
        return ExitCode::Ok;
    if (!parser.isSet(macOption))
        throw EUsageError(QStringLiteral("no MAC address given: --mac MAC is needed"));
    const std::optional<QByteArray> mac = ParseMAC(parser.value(macOption));
    if (!mac)
        throw EUsageError(
            QStringLiteral("invalid MAC address: \"%1\"").arg(parser.value(macOption)));
    if (!parser.isSet(ipOption))
        throw EUsageError(QStringLiteral("no new address given: --ip NEW is needed"));
    const QString ip = RequireIP(parser.value(ipOption));
    if (parser.isSet(arp) && parser.isSet(oldOption))
        throw EUsageError(QStringLiteral("--arp runs no free-address test: drop --old"));
    TAddressChangeRequest request;
    request.MAC = *mac;
    request.OldIP = parser.isSet(oldOption) ? RequireIP(parser.value(oldOption)) : QString();
    // The broadcast cannot reach a device whose present address lies behind a router; an address
    // that no device can take is refused by the change itself, first. (The window knows from the
    // row how the device was found.)
    const THostNetworks host = CurrentHostNetworks();
    if (!request.OldIP.isEmpty() && CheckNewAddress(ip, host).Verdict != TAddressCheck::Refused) {
        if (const auto routed =
                BehindRouterText(request.OldIP, host.Adapters, TChangeWay::IPSetup)) {
            console.Error(*routed);
            return ExitCode::Failed;
        }
    }
    request.NewIP = ip;
    request.ByArp = parser.isSet(arp);
    request.Verify = !parser.isSet(noVerify);
    TAdapterPorts ports;
    TAddressChangeJob job(ports, ConsoleReport(parser.isSet(yes), console));
    return ExitCodeOf(job.Run(request), console);
}
