/*
 * Makes the static entry with a single checked command.
 */
#include "ipassign/uIPSetup.h"

void SetStaticArpEntry(const QString& ip, const QByteArray& mac)
{
    // Windows arp takes MAC bytes joined by hyphens.
    RunChecked(ArpCommand(ip, mac, QLatin1Char('-')));
}
