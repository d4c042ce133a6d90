/*
 * Gives a device a new IP address, either by a broadcast setup command or through a static ARP
 * entry. Run checks the address first, asks the operator where needed, assigns it the requested
 * way and then, if asked to, waits for the device to answer. One outcome passes through these
 * steps, and only when its End is Sent does the wait follow. Questions and progress go out through
 * m_report, so the job itself shows nothing.
 */
#include "ipassign/uAddressChange.h"

#include "device/uSearchReport.h"
#include "ipassign/uAddressCheck.h"
#include "ipassign/uIPSetup.h"
#include "util/uErrors.h"
#include "util/uMiscUtils.h"
#include "util/uOffThread.h"

#include <QScopeGuard>

namespace {

const quint16 ConfigurationPort = 30718;
const int FreeTestTimeoutMs = 2000;
const int FreeTestExtraAttempts = 1;

} // namespace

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

QString TAddressChangeOutcome::ReportText() const
{
    QStringList lines;
    // When the device was waited for and stayed silent, the success text is left out and the
    // answer text at the end speaks instead. Adapter failures are listed either way.
    if (!Answer || Answer->Answered)
        lines.append(Text);
    lines += Failures;
    if (Answer)
        lines.append(DeviceAnswerText(IP, MAC, *Answer));
    return lines.join(QLatin1Char('\n'));
}

TAddressChangeJob::TAddressChangeJob(TAdapterPorts& ports, const TAddressChangeReport& report)
    : m_ports(ports), m_report(report)
{
}

TAddressChangeOutcome TAddressChangeJob::Run(const TAddressChangeRequest& request)
{
    TAddressChangeOutcome outcome;
    outcome.IP = DottedDecimalIP(request.NewIP);
    outcome.MAC = request.MAC;
    // Taken once, so that the address check and the router check judge the same state of the
    // network.
    const THostNetworks host = CurrentHostNetworks();
    const TAddressCheck check = CheckNewAddress(request.NewIP, host);
    if (check.Verdict == TAddressCheck::Refused) {
        outcome.End = TAddressChangeOutcome::Refused;
        outcome.Text = check.Text;
        return outcome;
    }
    // The static entry binds an address on a link of this computer, which a routed one is not.
    if (request.ByArp) {
        if (const auto routed =
                BehindRouterText(request.NewIP, host.Adapters, TChangeWay::ArpTable)) {
            outcome.End = TAddressChangeOutcome::BehindRouter;
            outcome.Text = *routed;
            return outcome;
        }
    }
    // The question comes after both refusals, so the operator is not asked about a change that
    // cannot go ahead. Declining returns the outcome with End and Text as they were created.
    if (check.Verdict == TAddressCheck::OutsideNetworks && !m_report.Confirm(check.Text))
        return outcome;
    if (request.ByArp)
        AssignByArp(request, outcome);
    else
        AssignByIPSetup(request, outcome);
    if (outcome.End == TAddressChangeOutcome::Sent && request.Verify)
        AwaitDevice(request, outcome);
    return outcome;
}

// True means go ahead: either nothing answered at the new address or the operator accepted the
// conflict.
bool TAddressChangeJob::TestIPExist(const QString& oldIP, const QString& newIP)
{
    bool answers = false;
    QByteArray macThere;
    // The work writes to locals captured by reference that are read right afterwards, so
    // RunOffThread must not return before it has finished. The search for a MAC runs only after an
    // echo answer.
    RunOffThread(
        [&] {
            answers = NewAddressAnswers(oldIP, newIP);
            if (answers)
                macThere = MACAnsweringAt(DottedDecimalIP(newIP));
        },
        false);
    return !answers || m_report.Confirm(AddressInUseQuestion(DottedDecimalIP(newIP), macThere));
}

void TAddressChangeJob::AssignByIPSetup(const TAddressChangeRequest& request,
                                        TAddressChangeOutcome& outcome)
{
    {
        m_report.Testing(true);
        // The guard reports the end of the test on each way out, including a declined question or
        // an exception. The inner block makes it run before anything is sent.
        const auto tested = qScopeGuard([this] { m_report.Testing(false); });
        if (!TestIPExist(request.OldIP, request.NewIP))
            return;
    }
    // The adapters of the moment of sending, since a window may have been open a while.
    m_ports.SetAdapters(SearchAdapters());
    // The failures hold positions in the adapters just set, so that list must not change before
    // FailureLines has read it. If no adapter could send, the exception leaves here and End does
    // not become Sent.
    outcome.Failures =
        FailureLines(m_ports.Adapters(), BroadcastIPSetup(m_ports, request.MAC, request.NewIP));
    outcome.End = TAddressChangeOutcome::Sent;
    outcome.Text = AddressChangedText;
    m_report.Sent(outcome.Failures);
}

void TAddressChangeJob::AssignByArp(const TAddressChangeRequest& request,
                                    TAddressChangeOutcome& outcome)
{
    // Unlike the broadcast way, an EDovrelError here becomes part of the outcome and does not
    // reach the caller of Run.
    try {
        AssignByArpTable(outcome.IP, request.MAC);
    } catch (const EDovrelError& error) {
        outcome.End = TAddressChangeOutcome::ArpFailed;
        outcome.Text = ArpFailedText + error.text();
        return;
    }
    outcome.End = TAddressChangeOutcome::Sent;
    outcome.Text = ArpAssignedText;
    // No broadcast took place, so the list of failures is still empty.
    m_report.Sent(outcome.Failures);
}

void TAddressChangeJob::AwaitDevice(const TAddressChangeRequest& request,
                                    TAddressChangeOutcome& outcome)
{
    m_report.Waiting(true, outcome.IP);
    // Ends the waiting display even when the wait throws.
    const auto waited = qScopeGuard([this, &outcome] { m_report.Waiting(false, outcome.IP); });
    // Filling Answer is what makes ReportText add the line about the device's answer.
    outcome.Answer = m_wait.Run(outcome.IP, request.MAC);
}
