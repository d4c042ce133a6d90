#include "ipassign/uAddressChange.h"

#include "device/uDeviceComm.h"
#include "ipassign/uIPSetup.h"
#include "util/uMiscUtils.h"

namespace {

const quint16 ConfigurationPort = 30718;
const int FreeTestTimeoutMs = 2000;
const int FreeTestExtraAttempts = 1;

} // namespace

bool NewAddressAnswers(const QString& oldIP, const QString& newIP)
{
    if (oldIP == newIP)
        return false;
    return PingIP(newIP, FreeTestTimeoutMs, FreeTestExtraAttempts) >= 0;
}

void BroadcastIPSetup(TXPort& port, const QByteArray& mac, const QString& newIP)
{
    port.Broadcast(IPSetupCommand(mac, newIP), ConfigurationPort);
}
