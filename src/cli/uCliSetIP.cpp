#include "cli/uCliSetIP.h"

#include "cli/uCliCommand.h"
#include "cli/uConsole.h"
#include "device/uAdapterPorts.h"
#include "device/uAdapters.h"
#include "device/uSearchReport.h"
#include "ipassign/uAddressChange.h"
#include "ipassign/uIPSetup.h"
#include "util/uErrors.h"
#include "util/uMiscUtils.h"

namespace {

// The window's texts break their lines for a message box.
QString ConsoleText(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed();
}

int AssignByArp(const QString& ip, const QByteArray& mac, TConsole& console)
{
    try {
        AssignByArpTable(DottedDecimalIP(ip), mac);
    } catch (const EDovrelError& error) {
        console.Error(ConsoleText(ArpFailedText + error.text()));
        return ExitCode::Failed;
    }
    console.Line(ConsoleText(ArpAssignedText));
    return ExitCode::Ok;
}

int AssignByIPSetup(const QString& oldIP, const QString& ip, const QByteArray& mac, bool yes,
                    TConsole& console)
{
    console.Line(TestingIPText);
    if (NewAddressAnswers(oldIP, ip) && !yes) {
        console.Error(AddressInUseText);
        return ExitCode::Failed;
    }
    TAdapterPorts ports(SearchAdapters());
    for (const QString& line : FailureLines(ports.Adapters(), BroadcastIPSetup(ports, mac, ip)))
        console.Error(line);
    console.Line(AddressChangedText);
    return ExitCode::Ok;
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
    const QCommandLineOption yes(QStringLiteral("yes"),
                                 QStringLiteral("Use NEW even when something answers there."));
    const QCommandLineOption arp(QStringLiteral("arp"),
                                 QStringLiteral("Assign through the host's ARP table and a "
                                                "connection attempt instead."));
    parser.addOptions({macOption, ipOption, oldOption, yes, arp});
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
    if (parser.isSet(arp)) {
        if (parser.isSet(oldOption) || parser.isSet(yes))
            throw EUsageError(
                QStringLiteral("--arp runs no free-address test: drop --old and --yes"));
        return AssignByArp(ip, *mac, console);
    }
    const QString oldIP = parser.isSet(oldOption) ? RequireIP(parser.value(oldOption)) : QString();
    return AssignByIPSetup(oldIP, ip, *mac, parser.isSet(yes), console);
}
