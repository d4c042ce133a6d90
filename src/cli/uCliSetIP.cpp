#include "cli/uCliSetIP.h"

#include "cli/uCliCommand.h"
#include "cli/uConsole.h"
#include "device/uAdapterPorts.h"
#include "device/uAdapters.h"
#include "device/uSearchReport.h"
#include "ipassign/uAddressChange.h"
#include "ipassign/uAddressCheck.h"
#include "ipassign/uAddressVerify.h"
#include "ipassign/uIPSetup.h"
#include "util/uErrors.h"
#include "util/uMiscUtils.h"

#include <QRegularExpression>

namespace {

// The window's texts break their lines for a message box; a terminal wraps by itself.
QString ConsoleText(QString text)
{
    static const QRegularExpression wrap(QStringLiteral("\\s*\r?\n\\s*"));
    return text.replace(wrap, QStringLiteral(" ")).trimmed();
}

// A question of the window's that a script cannot answer: the run stops, and says how to go on.
int QuestionRefused(const QString& question, TConsole& console)
{
    console.Error(QStringLiteral("dovrel-cli: ") + question +
                  QStringLiteral(" Not asked here: --yes uses it all the same."));
    return ExitCode::Failed;
}

// Whether the device answers at its new address decides the exit code; doneText, what the change
// did, stands on standard output only once the device answered there (or without the wait).
int Verify(const QString& doneText, const QString& ip, const QByteArray& mac, bool verify,
           TConsole& console)
{
    if (!verify) {
        console.Line(ConsoleText(doneText));
        return ExitCode::Ok;
    }
    const QString dotted = DottedDecimalIP(ip);
    console.Line(WaitingText(dotted));
    const std::atomic_bool never = false;
    const TDeviceAnswer answer = WaitForDevice(dotted, mac, never);
    const QStringList lines =
        ChangeReportText(ConsoleText(doneText), dotted, mac, answer).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (answer.Answered)
            console.Line(line);
        else
            console.Error(line);
    }
    return answer.Answered ? ExitCode::Ok : ExitCode::Failed;
}

int AssignByArp(const QString& ip, const QByteArray& mac, bool verify, TConsole& console)
{
    try {
        AssignByArpTable(DottedDecimalIP(ip), mac);
    } catch (const EDovrelError& error) {
        console.Error(ConsoleText(ArpFailedText + error.text()));
        return ExitCode::Failed;
    }
    return Verify(ArpAssignedText, ip, mac, verify, console);
}

int AssignByIPSetup(const QString& oldIP, const QString& ip, const QByteArray& mac, bool yes,
                    bool verify, TConsole& console)
{
    console.Line(TestingIPText);
    if (NewAddressAnswers(oldIP, ip) && !yes) {
        const QString dotted = DottedDecimalIP(ip);
        return QuestionRefused(ConsoleText(AddressInUseQuestion(dotted, MACAnsweringAt(dotted))),
                               console);
    }
    TAdapterPorts ports(SearchAdapters());
    for (const QString& line : FailureLines(ports.Adapters(), BroadcastIPSetup(ports, mac, ip)))
        console.Error(line);
    return Verify(AddressChangedText, ip, mac, verify, console);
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
    const QString oldIP = parser.isSet(oldOption) ? RequireIP(parser.value(oldOption)) : QString();
    const THostNetworks host = CurrentHostNetworks();
    const TAddressCheck check = CheckNewAddress(ip, host);
    if (check.Verdict == TAddressCheck::Refused)
        throw EUsageError(check.Text);
    if (!oldIP.isEmpty()) {
        if (const auto routed = BehindRouterText(oldIP, host.Adapters, TChangeWay::IPSetup)) {
            console.Error(*routed);
            return ExitCode::Failed;
        }
    }
    if (check.Verdict == TAddressCheck::OutsideNetworks && !parser.isSet(yes))
        return QuestionRefused(check.Text, console);
    const bool verify = !parser.isSet(noVerify);
    if (parser.isSet(arp))
        return AssignByArp(ip, *mac, verify, console);
    return AssignByIPSetup(oldIP, ip, *mac, parser.isSet(yes), verify, console);
}
