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
#include "util/uWaits.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

// The window's texts break their lines for a message box; a terminal wraps by itself.
QString ConsoleText(QString text)
{
    static const QRegularExpression wrap(QStringLiteral("\\s*\r?\n\\s*"));
    return text.replace(wrap, QStringLiteral(" ")).trimmed();
}

// A question of the window's that a script cannot answer: the change stops, and says how to go
// on.
QString QuestionRefused(const QString& question, TConsole& console)
{
    const QString text = QStringLiteral("dovrel-cli: ") + question +
                         QStringLiteral(" Not asked here: --yes uses it all the same.");
    console.Error(text);
    return text;
}

// refusal gets the text of a question that was not answered.
TAddressChangeReport ConsoleReport(bool yes, TConsole& console, QString& refusal)
{
    TAddressChangeReport report;
    report.Confirm = [yes, &console, &refusal](const QString& question) {
        if (!yes)
            refusal = QuestionRefused(ConsoleText(question), console);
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

struct TAssignOptions
{
    bool Yes = false;
    bool Verify = true;
    bool Arp = false;
};

// What came of one change: whether it succeeded, and the report's last word on it.
struct TAssignResult
{
    bool Ok = false;
    QString Message;
};

// Whether the device answers at its new address decides the outcome; what the change did stands
// on standard output only once the device answered there (or without the wait).
TAssignResult ResultOf(const TAddressChangeOutcome& outcome, const QString& refusal,
                       TConsole& console)
{
    switch (outcome.End) {
    case TAddressChangeOutcome::Refused:
        throw EUsageError(outcome.Text);
    case TAddressChangeOutcome::Declined:
        return {false, refusal};
    case TAddressChangeOutcome::ArpFailed:
    case TAddressChangeOutcome::BehindRouter:
        console.Error(ConsoleText(outcome.Text));
        return {false, ConsoleText(outcome.Text)};
    case TAddressChangeOutcome::Sent:
        break;
    }
    if (!outcome.Answer) {
        console.Line(ConsoleText(outcome.Text));
        return {true, ConsoleText(outcome.Text)};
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
    return {answered, DeviceAnswerText(outcome.IP, outcome.MAC, *outcome.Answer)};
}

// Refuses an address that no device can have, before anything is sent.
void RequireAssignable(const QString& ip, const QString& where)
{
    const TAddressCheck check = CheckNewAddress(ip, CurrentHostNetworks());
    if (check.Verdict == TAddressCheck::Refused)
        throw EUsageError(where + check.Text);
}

TAssignResult Change(const TAddressChangeRequest& request, const TAssignOptions& options,
                     TConsole& console)
{
    // The broadcast cannot reach a device whose present address lies behind a router; the ARP way
    // to such an address is refused by the change itself.
    const THostNetworks host = CurrentHostNetworks();
    if (!options.Arp && !request.OldIP.isEmpty()) {
        if (const auto routed =
                BehindRouterText(request.OldIP, host.Adapters, TChangeWay::IPSetup)) {
            console.Error(*routed);
            return {false, *routed};
        }
    }
    QString refusal;
    TAdapterPorts ports;
    TAddressChangeJob job(ports, ConsoleReport(options.Yes, console, refusal));
    return ResultOf(job.Run(request), refusal, console);
}

TOperationRecord Assign(TAddressChangeRequest request, const TAssignOptions& options,
                        TConsole& console)
{
    request.ByArp = options.Arp;
    request.Verify = options.Verify;
    TOperationRecord record;
    record.IP = request.NewIP;
    record.MAC = MACText(request.MAC, QLatin1Char('-'));
    record.Operation = QStringLiteral("set-ip");
    record.Started = QDateTime::currentDateTime();
    const TStopWatch watch;
    TAssignResult result;
    try {
        result = Change(request, options, console);
    } catch (const EDovrelError& error) {
        console.Error(error.text());
        result = {false, error.text()};
    }
    record.Seconds = watch.ElapsedSeconds();
    record.Outcome = result.Ok ? Outcome::Ok : Outcome::Failed;
    record.Message = ConsoleText(result.Message);
    return record;
}

// The lines in turn, for the command goes out as a broadcast; once maxFail (above 0) lines
// have failed, the rest are not started.
QList<TOperationRecord> AssignAll(const QList<TAddressChangeRequest>& requests,
                                  const TAssignOptions& options, int maxFail,
                                  const QString& historyFolder, TConsole& console)
{
    THistory history(historyFolder);
    QList<TOperationRecord> records;
    int failed = 0;
    for (const TAddressChangeRequest& request : requests) {
        const QString mac = MACText(request.MAC, QLatin1Char('-'));
        if (maxFail > 0 && failed >= maxFail) {
            TOperationRecord record;
            record.IP = request.NewIP;
            record.MAC = mac;
            record.Operation = QStringLiteral("set-ip");
            record.Outcome = Outcome::NotStarted;
            records.append(record);
            continue;
        }
        if (requests.size() > 1)
            console.Line(QStringLiteral("%1 to %2:").arg(mac, request.NewIP));
        records.append(Assign(request, options, console));
        Remember(history, records.constLast(), console);
        if (records.constLast().Outcome != Outcome::Ok)
            ++failed;
    }
    return records;
}

TAddressChangeRequest Request(const QByteArray& mac, const QString& newIP, const QString& oldIP)
{
    TAddressChangeRequest request;
    request.MAC = mac;
    request.NewIP = newIP;
    request.OldIP = oldIP;
    return request;
}

QList<TAddressChangeRequest> PlannedRequests(const QString& path)
{
    QList<TAddressChangeRequest> requests;
    try {
        for (const TPlannedAddress& line : ReadAddressPlan(path)) {
            RequireAssignable(line.NewIP, QStringLiteral("%1:%2: ").arg(path).arg(line.Line));
            requests.append(Request(line.MAC, line.NewIP, line.OldIP));
        }
    } catch (const EDovrelError& error) {
        throw EUsageError(error.text());
    }
    return requests;
}

QString SummaryOutcome(const TOperationRecord& record)
{
    if (record.Outcome == Outcome::NotStarted)
        return QStringLiteral("not started");
    return record.Outcome == Outcome::Ok ? QStringLiteral("ok")
                                         : QStringLiteral("failed: ") + record.Message;
}

} // namespace

int RunSetIP(const QStringList& arguments, TConsole& console, const TApplicationFolders& folders)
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
    const QCommandLineOption plan(
        QStringLiteral("plan"),
        QStringLiteral("Addresses for many devices from FILE, a CSV with the columns mac and "
                       "new_ip, and optionally old_ip (as --old); the lines are carried out in "
                       "turn."),
        QStringLiteral("FILE"));
    const QCommandLineOption maxFail = MaxFailOption();
    const QCommandLineOption json = JsonResultsOption();
    parser.addOptions({macOption, ipOption, oldOption, yes, arp, noVerify, plan, maxFail, json});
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
    if (parser.isSet(plan)) {
        if (parser.isSet(macOption) || parser.isSet(ipOption) || parser.isSet(oldOption))
            throw EUsageError(
                QStringLiteral("--plan gives the devices: drop --mac, --ip and --old"));
        requests = PlannedRequests(parser.value(plan));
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
        RequireAssignable(ip, QString());
        requests.append(Request(*mac, ip, oldIP));
    }
    console.SetResultsOnly(parser.isSet(json));
    const QList<TOperationRecord> records =
        AssignAll(requests, options, failLimit, folders.DataFolder, console);
    if (records.size() > 1) {
        QList<TSummaryRow> summary;
        for (const TOperationRecord& record : records)
            summary.append({record.MAC + QStringLiteral(" ") + record.IP, record.Seconds,
                            SummaryOutcome(record)});
        PrintSummary(summary, console);
    }
    if (parser.isSet(json))
        PrintResults(records, console);
    for (const TOperationRecord& record : records) {
        if (record.Outcome != Outcome::Ok)
            return ExitCode::Failed;
    }
    return ExitCode::Ok;
}
