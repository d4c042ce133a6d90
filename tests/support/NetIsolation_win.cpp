#include "support/NetIsolation.h"

#include <QNetworkInterface>

// Windows has no network namespaces: the tests run where no link is up but loopback and the
// tests' own links ("dvl..."), as in the namespace that runs them under Wine, so that nothing
// they send can leave the machine.
QString NetworkIsolationProblem()
{
    const QList<QNetworkInterface> links = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& link : links) {
        if (link.flags().testFlag(QNetworkInterface::IsUp) &&
            link.type() != QNetworkInterface::Loopback &&
            !link.humanReadableName().startsWith(QLatin1String("dvl")))
            return QStringLiteral("interface %1 is up").arg(link.humanReadableName());
    }
    return QString();
}
