#include "ipassign/uIPSetup.h"

#include "util/uErrors.h"

#include <QStandardPaths>

void SetStaticArpEntry(const QString& ip, const QByteArray& mac)
{
    // Current Linux systems ship ip rather than arp; it needs the link the address lies on.
    if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()) {
        RunChecked(ArpCommand(ip, mac, QLatin1Char(':')));
        return;
    }
    const TCommandLine route = RouteQueryCommand(ip);
    const QString link = RouteLink(RunChecked(route));
    if (link.isEmpty())
        throw EDovrelError(
            QStringLiteral("Process \"%1\" named no network link.").arg(route.Text()));
    RunChecked(NeighbourCommand(ip, mac, link));
}
