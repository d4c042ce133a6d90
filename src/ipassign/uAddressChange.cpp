#include "ipassign/uAddressChange.h"

#include "device/uSearchReport.h"
#include "ipassign/uIPSetup.h"
#include "util/uErrors.h"
#include "util/uMiscUtils.h"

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
    if (oldIP == newIP)
        return false;
    return PingIP(newIP, FreeTestTimeoutMs, FreeTestExtraAttempts) >= 0;
}

QList<TAdapterFailure> BroadcastIPSetup(TAdapterPorts& ports, const QByteArray& mac,
                                        const QString& newIP)
{
    if (ports.Adapters().isEmpty())
        throw EDovrelError(QStringLiteral("The command was not sent: %1.").arg(NoAdapterText));
    const QList<TAdapterFailure> failures =
        ports.Broadcast(IPSetupCommand(mac, newIP), ConfigurationPort);
    if (failures.size() == ports.Adapters().size())
        throw EDovrelError(failures.first().Error);
    return failures;
}
