#pragma once

#include "device/uSearchTargets.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QString>

class TAdapterPorts;

// The pace of the requests to the addresses, so that a router in between does not drop them.
inline constexpr int MaxTargetRequestsPerSecond = 2000;

// How many of count paced requests may have gone out elapsedMs after the first.
int TargetRequestsDue(qint64 elapsedMs, int count);

// A target to which the request could not be sent: the first error, and to how many of its
// addresses it could not go.
struct TTargetFailure
{
    QString Target;
    int Addresses = 0;
    QString Error;
};

// Sends one request to the targets' addresses through the routing table, at the pace of
// TargetRequestsDue from the sender's creation on, as their turns come; the failures are kept per
// target.
class TTargetSender
{
public:
    // No request goes to the addresses of skipped.
    TTargetSender(TAdapterPorts& ports, const QList<TSearchTarget>& targets,
                  const QByteArray& request, quint16 port, const QList<quint32>& skipped = {});

    bool Done() const { return m_sent == m_addresses.size(); }
    bool AnySent() const { return m_anySent; }
    QList<TTargetFailure> Failures() const { return m_failures.values(); }

    // Sends to every address whose turn has come.
    void SendDue();

private:
    void Fail(quint32 address, const QString& error);

    TAdapterPorts& m_ports;
    const QList<TSearchTarget> m_targets;
    const QList<quint32> m_addresses;
    const QByteArray m_request;
    const quint16 m_port;
    QElapsedTimer m_clock;
    int m_sent = 0;
    bool m_anySent = false;
    // By target number, so that they come in the targets' order.
    QMap<int, TTargetFailure> m_failures;
};
