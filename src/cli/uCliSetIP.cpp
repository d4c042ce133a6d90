#include "cli/uCliSetIP.h"

#include "cli/uCliCommand.h"
#include "cli/uCliDevices.h"
#include "cli/uCliResults.h"
#include "cli/uConsole.h"
#include "device/uAdapterPorts.h"
#include "device/uAdapters.h"
#include "device/uSearchReport.h"
#include "ipassign/uAddressChange.h"
#include "ipassign/uAddressCheck.h"
#include "ipassign/uAddressPlan.h"
#include "ipassign/uAddressVerify.h"
#include "ipassign/uIPSetup.h"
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

// What came of one address change.
struct TAssignResult
{
    bool Ok = false;
    QString Message;
};

struct TAssignment
{
    QByteArray MAC;
    QString IP;
    QString OldIP;
};

struct TAssignOptions
{
    bool Yes = false;
    bool Verify = true;
    bool Arp = false;
};

TAssignResult Succeeded(const QString& message, TConsole& console)
{
    console.Line(message);
    return {true, message};
}

TAssignResult Failed(const QString& message, TConsole& console)
{
    console.Error(message);
    return {false, message};
}

// A question of the window's that a script cannot answer: the change stops, and says how to go
// on.
TAssignResult QuestionRefused(const QString& question, TConsole& console)
{
    return Failed(QStringLiteral("dovrel-cli: ") + question +
                      QStringLiteral(" Not asked here: --yes uses it all the same."),
                  console);
}

// Whether the device answers at its new address decides the outcome; doneText, what the change
// did, stands on standard output only once the device answered there (or without the wait).
TAssignResult Verify(const QString& doneText, const QString& ip, const QByteArray& mac, bool verify,
                     TConsole& console)
{
    if (!verify)
        return Succeeded(ConsoleText(doneText), console);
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
    return {answer.Answered, DeviceAnswerText(dotted, mac, answer)};
}

TAssignResult AssignByArp(const QString& ip, const QByteArray& mac, bool verify, TConsole& console)
{
    try {
        AssignByArpTable(DottedDecimalIP(ip), mac);
    } catch (const EDovrelError& error) {
        return Failed(ConsoleText(ArpFailedText + error.text()), console);
    }
    return Verify(ArpAssignedText, ip, mac, verify, console);
}

TAssignResult AssignByIPSetup(const TAssignment& assignment, bool yes, bool verify,
                              TConsole& console)
{
    console.Line(TestingIPText);
    if (NewAddressAnswers(assignment.OldIP, assignment.IP) && !yes) {
        const QString dotted = DottedDecimalIP(assignment.IP);
        return QuestionRefused(ConsoleText(AddressInUseQuestion(dotted, MACAnsweringAt(dotted))),
                               console);
    }
    TAdapterPorts ports(SearchAdapters());
    for (const QString& line :
         FailureLines(ports.Adapters(), BroadcastIPSetup(ports, assignment.MAC, assignment.IP)))
        console.Error(line);
    return Verify(AddressChangedText, assignment.IP, assignment.MAC, verify, console);
}

// Refuses an address that no device can have; others are checked when their turn comes.
void RequireAssignable(const QString& ip, const QString& where)
{
    const TAddressCheck check = CheckNewAddress(ip, CurrentHostNetworks());
    if (check.Verdict == TAddressCheck::Refused)
        throw EUsageError(where + check.Text);
}

TOperationRecord Assign(const TAssignment& assignment, const TAssignOptions& options,
                        TConsole& console)
{
    TOperationRecord record;
    record.IP = assignment.IP;
    record.MAC = MACText(assignment.MAC, QLatin1Char('-'));
    record.Operation = QStringLiteral("set-ip");
    record.Started = QDateTime::currentDateTime();
    const TStopWatch watch;
    TAssignResult result;
    const THostNetworks host = CurrentHostNetworks();
    const TAddressCheck check = CheckNewAddress(assignment.IP, host);
    const std::optional<QString> routed =
        assignment.OldIP.isEmpty()
            ? std::nullopt
            : BehindRouterText(assignment.OldIP, host.Adapters, TChangeWay::IPSetup);
    try {
        if (routed)
            result = Failed(*routed, console);
        else if (check.Verdict == TAddressCheck::OutsideNetworks && !options.Yes)
            result = QuestionRefused(check.Text, console);
        else if (options.Arp)
            result = AssignByArp(assignment.IP, assignment.MAC, options.Verify, console);
        else
            result = AssignByIPSetup(assignment, options.Yes, options.Verify, console);
    } catch (const EDovrelError& error) {
        result = Failed(error.text(), console);
    }
    record.Seconds = watch.ElapsedSeconds();
    record.Outcome = result.Ok ? Outcome::Ok : Outcome::Failed;
    record.Message = ConsoleText(result.Message);
    return record;
}

// The lines in turn, for the command goes out as a broadcast; once maxFail (above 0) lines
// have failed, the rest are not started.
QList<TOperationRecord> AssignAll(const QList<TAssignment>& assignments,
                                  const TAssignOptions& options, int maxFail, TConsole& console)
{
    THistory history(CliDataFolder());
    QList<TOperationRecord> records;
    int failed = 0;
    for (const TAssignment& assignment : assignments) {
        if (maxFail > 0 && failed >= maxFail) {
            TOperationRecord record;
            record.IP = assignment.IP;
            record.MAC = MACText(assignment.MAC, QLatin1Char('-'));
            record.Operation = QStringLiteral("set-ip");
            record.Outcome = Outcome::NotStarted;
            records.append(record);
            continue;
        }
        if (assignments.size() > 1)
            console.Line(QStringLiteral("%1 to %2:")
                             .arg(MACText(assignment.MAC, QLatin1Char('-')), assignment.IP));
        records.append(Assign(assignment, options, console));
        Remember(history, records.constLast(), console);
        if (records.constLast().Outcome != Outcome::Ok)
            ++failed;
    }
    return records;
}

QList<TAssignment> PlannedAssignments(const QString& path)
{
    QList<TAssignment> assignments;
    try {
        for (const TPlannedAddress& line : ReadAddressPlan(path)) {
            RequireAssignable(line.NewIP, QStringLiteral("%1:%2: ").arg(path).arg(line.Line));
            assignments.append({line.MAC, line.NewIP, line.OldIP});
        }
    } catch (const EDovrelError& error) {
        throw EUsageError(error.text());
    }
    return assignments;
}

QString SummaryOutcome(const TOperationRecord& record)
{
    if (record.Outcome == Outcome::NotStarted)
        return QStringLiteral("not started");
    return record.Outcome == Outcome::Ok
               ? QStringLiteral("ok")
               : QStringLiteral("failed: ") + QString(record.Message).replace('\n', ' ');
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
    QList<TAssignment> assignments;
    if (parser.isSet(plan)) {
        if (parser.isSet(macOption) || parser.isSet(ipOption) || parser.isSet(oldOption))
            throw EUsageError(
                QStringLiteral("--plan gives the devices: drop --mac, --ip and --old"));
        assignments = PlannedAssignments(parser.value(plan));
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
        assignments.append({*mac, ip, oldIP});
    }
    console.SetResultsOnly(parser.isSet(json));
    const QList<TOperationRecord> records = AssignAll(assignments, options, failLimit, console);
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
