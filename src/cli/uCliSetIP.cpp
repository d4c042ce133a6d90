#include "cli/uCliSetIP.h"

#include "cli/uCliCommand.h"
#include "cli/uCliDevices.h"
#include "cli/uCliResults.h"
#include "cli/uConsole.h"
#include "device/uAdapterPorts.h"
#include "ipassign/uAddressChange.h"
#include "ipassign/uAddressCheck.h"
#include "ipassign/uAddressPlan.h"
#include "ipassign/uAddressVerify.h"
#include "ipassign/uIPSetup.h"
#include "settings/uApplicationFolders.h"
#include "util/uErrors.h"
#include "util/uMiscUtils.h"
#include "util/uPlatform.h"

namespace {

// A question of the window's that a script cannot answer: the change stops, and says how to go
// on.
void QuestionRefused(const QString& question, TConsole& console)
{
    console.Error(QStringLiteral("dovrel-cli: ") + OneLine(WithoutQuestion(question)) +
                  QStringLiteral(" Not asked here: --yes uses it all the same."));
}

TAddressChangeReport ConsoleReport(bool yes, TConsole& console)
{
    TAddressChangeReport report;
    report.Confirm = [yes, &console](const QString& question) {
        if (!yes)
            QuestionRefused(question, console);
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

// The switches that hold for every line of a plan alike; the defaults are those of a run without
// --yes, --no-verify and --arp.
struct TAssignOptions
{
    bool Yes = false;
    bool Verify = true;
    bool Arp = false;
};

// Whether the device answers at its new address decides the outcome; what the change did stands
// on standard output only once the device answered there (or without the wait).
void Present(const TAddressChangeResult& result, TConsole& console)
{
    switch (result.End) {
    case TAddressChangeResult::Declined:
    case TAddressChangeResult::NotStarted:
        return;
    case TAddressChangeResult::Sent:
        break;
    case TAddressChangeResult::Error:
        console.Error(result.Text);
        return;
    default:
        console.Error(OneLine(result.Text));
        return;
    }
    if (!result.Answer) {
        // The window's words, then what is known: the device was not awaited.
        console.Line(OneLine(result.Text));
        console.Line(result.Record.Message);
        return;
    }
    const bool answered = result.Answer->Answered;
    for (const QString& line :
         ChangeReportText(OneLine(result.Text), result.IP, result.MAC, *result.Answer)
             .split(QLatin1Char('\n'))) {
        if (answered)
            console.Line(line);
        else
            console.Error(line);
    }
}

// Refuses an address that no device can have, before anything is sent.
void RequireAssignable(const QString& ip, const QString& where)
{
    // The host's networks are read anew at each call. Only the verdict Refused stops the run here;
    // any other is left to the change.
    const TAddressCheck check = CheckNewAddress(ip, CurrentHostNetworks());
    if (check.Verdict == TAddressCheck::Refused)
        throw EUsageError(where + check.Text);
}

TAddressChangeResult Assign(TAddressChangeRequest request, const TAssignOptions& options,
                            TConsole& console)
{
    request.ByArp = options.Arp;
    request.Verify = options.Verify;
    TAdapterPorts ports;
    TAddressChangeJob job(ports, ConsoleReport(options.Yes, console));
    const TAddressChangeResult result = job.Run(request);
    Present(result, console);
    return result;
}

// The lines in turn, for the command goes out as a broadcast; once maxFail (above 0) lines
// have failed, the rest are not started.
QList<TAddressChangeResult> AssignAll(const QList<TAddressChangeRequest>& requests,
                                      const TAssignOptions& options, int maxFail,
                                      const QString& historyFolder, TConsole& console)
{
    THistory history(historyFolder);
    QList<TAddressChangeResult> results;
    int failed = 0;
    for (const TAddressChangeRequest& request : requests) {
        if (maxFail > 0 && failed >= maxFail) {
            results.append(AddressChangeNotStarted(request));
            continue;
        }
        if (requests.size() > 1)
            console.Line(QStringLiteral("%1 to %2:")
                             .arg(MACText(request.MAC, QLatin1Char('-')), request.NewIP));
        results.append(Assign(request, options, console));
        Remember(history, results.constLast().Record, console);
        if (!results.constLast().Succeeded())
            ++failed;
    }
    return results;
}

// An empty oldIP means that no present address was given; Change then skips its router test.
TAddressChangeRequest Request(const QByteArray& mac, const QString& newIP, const QString& oldIP)
{
    TAddressChangeRequest request;
    request.MAC = mac;
    request.NewIP = newIP;
    request.OldIP = oldIP;
    return request;
}

} // namespace

int RunSetIP(const QStringList& arguments, TConsole& console, TCliContext& context)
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
                       "address is sent (outcome \"sent\": whether the device took it is not "
                       "known)."));
    const QCommandLineOption plan(
        QStringLiteral("plan"),
        QStringLiteral("Addresses for many devices from FILE, a CSV with the columns mac and "
                       "new_ip, and optionally old_ip (as --old); the lines are carried out in "
                       "turn."),
        QStringLiteral("FILE"));
    const QCommandLineOption maxFail = MaxFailOption();
    const QCommandLineOption json = JsonResultsOption();
    const QCommandLineOption check = CheckOption();
    parser.addOptions(
        {macOption, ipOption, oldOption, yes, arp, noVerify, plan, maxFail, json, check});
    if (!ParseCommand(parser, arguments,
                      QStringLiteral("Gives a device a new IP address by the IP-SETUP broadcast, "
                                     "or through the ARP table."),
                      0, console))
        return ExitCode::Ok;
    TAssignOptions options;
    options.Yes = parser.isSet(yes);
    options.Verify = !parser.isSet(noVerify);
    options.Arp = parser.isSet(arp);
    const int failLimit = MaxFail(parser, maxFail);
    QList<TAddressChangeRequest> requests;
    QStringList where;
    if (parser.isSet(plan)) {
        if (parser.isSet(macOption) || parser.isSet(ipOption) || parser.isSet(oldOption))
            throw EUsageError(
                QStringLiteral("--plan gives the devices: drop --mac, --ip and --old"));
        const QString path = Platform::ArgumentPath(parser.value(plan));
        for (const TPlannedAddress& line : ReadAddressPlan(path)) {
            requests.append(Request(line.MAC, line.NewIP, line.OldIP));
            where.append(QStringLiteral("%1:%2: ").arg(path).arg(line.Line));
        }
    } else {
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
        const QString oldIP =
            parser.isSet(oldOption) ? RequireIP(parser.value(oldOption)) : QString();
        requests.append(Request(*mac, ip, oldIP));
        where.append(QString());
    }
    // The networks are this computer's, which the demo network does not have yet.
    if (context.CheckOnly())
        return ExitCode::Ok;
    for (int n = 0; n < requests.size(); ++n)
        RequireAssignable(requests.at(n).NewIP, where.at(n));
    if (parser.isSet(check))
        return Checked(console);
    console.SetResultsOnly(parser.isSet(json));
    const QList<TAddressChangeResult> results =
        AssignAll(requests, options, failLimit, context.Folders().DataFolder, console);
    QList<TSummaryRow> summary;
    QList<TOperationRecord> records;
    bool allSucceeded = true;
    for (const TAddressChangeResult& result : results) {
        summary.append({result.Record.MAC + QStringLiteral(" ") + result.Record.IP,
                        SummaryTime(result.Started, result.Seconds), result.Summary()});
        records.append(result.Record);
        allSucceeded = allSucceeded && result.Succeeded();
    }
    if (results.size() > 1)
        PrintSummary(summary, console);
    if (parser.isSet(json))
        PrintResults(records, console);
    return allSucceeded ? ExitCode::Ok : ExitCode::Failed;
}
