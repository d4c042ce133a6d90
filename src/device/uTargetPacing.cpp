#include "device/uTargetPacing.h"

#include "device/uAdapterPorts.h"
#include "util/uErrors.h"

#include <QHostAddress>

int TargetRequestsDue(qint64 elapsedMs, int count)
{
    const qint64 due = 1 + elapsedMs * MaxTargetRequestsPerSecond / 1000;
    return int(qMin(due, qint64(count)));
}

namespace {

QList<quint32> Without(QList<quint32> addresses, const QList<quint32>& skipped)
{
    addresses.removeIf([&skipped](quint32 address) { return skipped.contains(address); });
    return addresses;
}

} // namespace

TTargetSender::TTargetSender(TAdapterPorts& ports, const QList<TSearchTarget>& targets,
                             const QByteArray& request, quint16 port, const QList<quint32>& skipped)
    : m_ports(ports), m_targets(targets), m_addresses(Without(TargetAddresses(targets), skipped)),
      m_request(request), m_port(port)
{
    m_clock.start();
}

void TTargetSender::SendDue()
{
    const int due = TargetRequestsDue(m_clock.elapsed(), int(m_addresses.size()));
    for (; m_sent < due; ++m_sent) {
        const QString host = QHostAddress(m_addresses.at(m_sent)).toString();
        try {
            m_ports.Send(TAdapterPorts::RoutedPort, m_request, host, m_port);
            m_anySent = true;
        } catch (const EDovrelError& error) {
            Fail(m_addresses.at(m_sent), error.text());
        }
    }
}

void TTargetSender::Fail(quint32 address, const QString& error)
{
    for (int i = 0; i < m_targets.size(); ++i) {
        const TSearchTarget& target = m_targets.at(i);
        if (address < target.First || address > target.Last)
            continue;
        TTargetFailure& failure = m_failures[i];
        if (failure.Addresses++ == 0)
            failure = {target.Text, 1, error};
        return;
    }
}
