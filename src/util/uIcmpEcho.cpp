#include "util/uIcmpEcho.h"

#include <QHostAddress>
#include <QHostInfo>

TEchoResult IcmpEcho(const QString& host, int timeoutMs)
{
    const QString name = host.trimmed();
    // A leading "-" would read as an option to anything that takes the host on a command line.
    if (name.isEmpty() || name.startsWith(QLatin1Char('-')))
        return {TEchoOutcome::Failed, -1, QStringLiteral("Not a host name: \"%1\"").arg(host)};
    const QHostAddress literal(name);
    if (literal.protocol() == QAbstractSocket::IPv4Protocol)
        return IcmpEchoTo(literal, timeoutMs);
    const QList<QHostAddress> addresses = QHostInfo::fromName(name).addresses();
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return IcmpEchoTo(address, timeoutMs);
    }
    return {TEchoOutcome::Failed, -1, QStringLiteral("Cannot resolve %1").arg(name)};
}
