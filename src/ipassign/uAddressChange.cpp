#include "ipassign/uAddressChange.h"

#include "device/uSearchReport.h"
#include "ipassign/uAddressCheck.h"
#include "ipassign/uIPSetup.h"
#include "util/uErrors.h"
#include "util/uJobRunner.h"
#include "util/uMiscUtils.h"
#include "util/uWaits.h"

#include <QScopeGuard>

namespace {

const quint16 ConfigurationPort = 30718;
const int FreeTestTimeoutMs = 2000;
const int FreeTestExtraAttempts = 1;

} // namespace

QString SentUncheckedText(const QString& ip)
{
    return QStringLiteral("The address %1 was sent to the device; whether it took it was not "
                          "checked.")
        .arg(ip);
}

QString WithoutQuestion(const QString& question)
{
    static const QString asked = QStringLiteral("Do you really want to use this address?");
    return question.endsWith(asked) ? question.chopped(asked.size()).trimmed() : question;
}

QString AddressInUseQuestion(const QString& ip, const QByteArray& macThere)
{
    const QString who =
        macThere.isEmpty()
            ? QStringLiteral("%1 answers ICMP echo; no device answered the search there.").arg(ip)
            : QStringLiteral("%1 answers ICMP echo, and the device %2 answers the search there.")
                  .arg(ip, MACText(macThere, QLatin1Char('-')));
    return who + QLatin1Char('\n') + AddressInUseText;
}

bool NewAddressAnswers(const QString& oldIP, const QString& newIP)
{
    // A device that keeps its address would answer the echo itself and look like a conflict.
    if (oldIP == newIP)
        return false;
    return PingIP(newIP, FreeTestTimeoutMs, FreeTestExtraAttempts) >= 0;
}

QList<TAdapterFailure> BroadcastIPSetup(TAdapterPorts& ports, const QByteArray& mac,
                                        const QString& newIP)
{
    // Needed before the comparison below: with no adapters, zero failures would equal zero
    // adapters and first() would be called on an empty list.
    if (ports.Adapters().isEmpty())
        throw EDovrelError(QStringLiteral("The command was not sent: %1.").arg(NoAdapterText));
    const QList<TAdapterFailure> failures =
        ports.Broadcast(IPSetupCommand(mac, newIP), ConfigurationPort);
    // Only a failure on every adapter is an error. With two adapters and one failure the command
    // did go out, so the failure is returned for the report.
    if (failures.size() == ports.Adapters().size())
        throw EDovrelError(failures.first().Error);
    return failures;
}

TAddressChangeReport OnThreadOf(QObject* context, const TAddressChangeReport& report)
{
    return {AwaitedOnThreadOf(context, report.Confirm), QueuedOnThreadOf(context, report.Testing),
            QueuedOnThreadOf(context, report.Sent), QueuedOnThreadOf(context, report.Waiting)};
}

std::optional<QString> PresentAddressBehindRouter(const QString& presentIP)
{
    return BehindRouterText(presentIP, SearchAdapters(), TChangeWay::IPSetup);
}

namespace {

QString ResultMessage(const TAddressChangeResult& result)
{
    if (result.Answer)
        return OneLine(DeviceAnswerText(result.IP, result.MAC, *result.Answer));
    return OneLine(result.End == TAddressChangeResult::Sent ? SentUncheckedText(result.IP)
                                                            : result.Text);
}

QString OutcomeWord(const TAddressChangeResult& result)
{
    switch (result.End) {
    case TAddressChangeResult::NotStarted:
        return Outcome::NotStarted;
    case TAddressChangeResult::Declined:
        return Outcome::Declined;
    case TAddressChangeResult::Sent:
        if (!result.Answer)
            return Outcome::Sent;
        break;
    default:
        break;
    }
    return result.Succeeded() ? Outcome::Ok : Outcome::Failed;
}

TOperationRecord ChangeRecord(const TAddressChangeResult& result)
{
    TOperationRecord record;
    record.IP = result.IP;
    record.OldIP = result.OldIP;
    record.MAC = MACText(result.MAC, QLatin1Char('-'));
    record.Operation = Operation::SetIP;
    record.Started = result.Started;
    record.Seconds = result.Seconds;
    record.Outcome = OutcomeWord(result);
    record.Message = ResultMessage(result);
    return record;
}

} // namespace

bool TAddressChangeResult::Succeeded() const
{
    return End == Sent && (!Answer || Answer->Answered);
}

QString TAddressChangeResult::ReportText() const
{
    QStringList lines;
    if (!Answer || Answer->Answered)
        lines.append(Text);
    lines += Failures;
    if (Answer)
        lines.append(DeviceAnswerText(IP, MAC, *Answer));
    return lines.join(QLatin1Char('\n'));
}

QString TAddressChangeResult::Summary() const
{
    if (End == NotStarted)
        return QStringLiteral("not started");
    // Sent, declined and failed say what is known, as the history does.
    return Record.Outcome == Outcome::Ok ? Outcome::Ok
                                         : Record.Outcome + QStringLiteral(": ") + Record.Message;
}

TAddressChangeResult AddressChangeNotStarted(const TAddressChangeRequest& request)
{
    TAddressChangeResult result;
    result.End = TAddressChangeResult::NotStarted;
    result.IP = DottedDecimalIP(request.NewIP);
    if (!request.OldIP.isEmpty())
        result.OldIP = DottedDecimalIP(request.OldIP);
    result.MAC = request.MAC;
    result.Record = ChangeRecord(result);
    return result;
}

namespace {

// The same report, its questions adding the seconds they wait for the operator to boxSeconds.
TAddressChangeReport TimingQuestions(const TAddressChangeReport& report, double& boxSeconds)
{
    TAddressChangeReport timing = report;
    timing.Confirm = [confirm = report.Confirm, &boxSeconds](const QString& question) {
        const TStopWatch open;
        const bool yes = confirm(question);
        boxSeconds += open.ElapsedSeconds();
        return yes;
    };
    return timing;
}

} // namespace

TAddressChangeJob::TAddressChangeJob(TAdapterPorts& ports, const TAddressChangeReport& report)
    : m_ports(ports), m_report(TimingQuestions(report, m_boxSeconds))
{
}

TAddressChangeResult TAddressChangeJob::Run(const TAddressChangeRequest& request)
{
    TAddressChangeResult result;
    result.Started = QDateTime::currentDateTime();
    m_boxSeconds = 0;
    const TStopWatch watch;
    result.IP = DottedDecimalIP(request.NewIP);
    if (!request.OldIP.isEmpty())
        result.OldIP = DottedDecimalIP(request.OldIP);
    result.MAC = request.MAC;
    // The sockets belong to the thread that opened them, and go before it ends.
    const auto close = qScopeGuard([this] { m_ports.Close(); });
    try {
        Change(request, result);
    } catch (const std::exception& error) {
        result.End = TAddressChangeResult::Error;
        result.Text = ErrorText(error);
    }
    // The operator's time at a question is no part of the change's.
    result.Seconds = watch.ElapsedSeconds() - m_boxSeconds;
    result.Record = ChangeRecord(result);
    return result;
}

void TAddressChangeJob::Change(const TAddressChangeRequest& request, TAddressChangeResult& result)
{
    if (!Checked(request, result))
        return;
    if (request.ByArp)
        AssignByArp(request, result);
    else
        AssignByIPSetup(request, result);
    if (result.End == TAddressChangeResult::Sent && request.Verify)
        AwaitDevice(request, result);
}

bool TAddressChangeJob::Checked(const TAddressChangeRequest& request, TAddressChangeResult& result)
{
    const THostNetworks host = CurrentHostNetworks();
    const TAddressCheck check = CheckNewAddress(request.NewIP, host);
    if (check.Verdict == TAddressCheck::Refused) {
        result.End = TAddressChangeResult::Refused;
        result.Text = check.Text;
        return false;
    }
    // The broadcast cannot reach a device known by an address behind a router; the static entry
    // binds an address on a link of this computer, which a routed one is not.
    std::optional<QString> routed;
    if (!request.ByArp && !request.OldIP.isEmpty() && !request.AnswersBroadcast)
        routed = BehindRouterText(request.OldIP, host.Adapters, TChangeWay::IPSetup);
    if (request.ByArp)
        routed = BehindRouterText(request.NewIP, host.Adapters, TChangeWay::ArpTable);
    if (routed) {
        result.End = TAddressChangeResult::BehindRouter;
        result.Text = *routed;
        return false;
    }
    return check.Verdict != TAddressCheck::OutsideNetworks || Confirmed(check.Text, result);
}

bool TAddressChangeJob::Confirmed(const QString& question, TAddressChangeResult& result)
{
    if (m_report.Confirm(question))
        return true;
    result.End = TAddressChangeResult::Declined;
    // The result is read after the question has gone, also where none was asked.
    result.Text = WithoutQuestion(question) + QStringLiteral(" Nothing was sent.");
    return false;
}

std::optional<QString> TAddressChangeJob::AddressInUse(const QString& oldIP, const QString& newIP)
{
    if (!NewAddressAnswers(oldIP, newIP))
        return std::nullopt;
    const QString ip = DottedDecimalIP(newIP);
    return AddressInUseQuestion(ip, MACAnsweringAt(ip));
}

bool TAddressChangeJob::TestIPExist(const QString& oldIP, const QString& newIP)
{
    const std::optional<QString> question = AddressInUse(oldIP, newIP);
    return !question || m_report.Confirm(*question);
}

void TAddressChangeJob::AssignByIPSetup(const TAddressChangeRequest& request,
                                        TAddressChangeResult& result)
{
    {
        m_report.Testing(true);
        const auto tested = qScopeGuard([this] { m_report.Testing(false); });
        const std::optional<QString> question = AddressInUse(request.OldIP, request.NewIP);
        if (question && !Confirmed(*question, result))
            return;
    }
    // The adapters of the moment of sending, since a window may have been open a while.
    m_ports.SetAdapters(SearchAdapters());
    result.Failures =
        FailureLines(m_ports.Adapters(), BroadcastIPSetup(m_ports, request.MAC, request.NewIP));
    result.End = TAddressChangeResult::Sent;
    result.Text = AddressChangedText;
    m_report.Sent(result.Failures);
}

void TAddressChangeJob::AssignByArp(const TAddressChangeRequest& request,
                                    TAddressChangeResult& result)
{
    try {
        AssignByArpTable(result.IP, request.MAC);
    } catch (const EDovrelError& error) {
        result.End = TAddressChangeResult::ArpFailed;
        result.Text = ArpFailedText + error.text();
        return;
    }
    result.End = TAddressChangeResult::Sent;
    result.Text = ArpAssignedText;
    m_report.Sent(result.Failures);
}

void TAddressChangeJob::AwaitDevice(const TAddressChangeRequest& request,
                                    TAddressChangeResult& result)
{
    m_report.Waiting(true, result.IP);
    const auto waited = qScopeGuard([this, &result] { m_report.Waiting(false, result.IP); });
    // A lost command is sent again while the device still answers where it was; the ARP way
    // has no command to repeat.
    result.Answer =
        m_wait.Run(result.IP, request.MAC,
                   request.ByArp ? QByteArray() : IPSetupCommand(request.MAC, request.NewIP));
}
