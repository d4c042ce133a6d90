#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// nftables rules that count the datagrams matching each of some expressions on one hook of a
// network namespace, read back in the order given. The rules go with the namespace.
class TNftCounters
{
public:
    // netns: a name under /run/netns, or empty for the calling thread's own namespace; hook:
    // "input" or "output"; matches: one rule's expression each ("udp dport 30718"). Counting
    // starts afresh.
    bool Start(const QString& netns, const QString& hook, const QStringList& matches);
    // The counts so far, one per expression; empty when they cannot be read.
    QList<int> Counts();
    // What nft said when it failed.
    QString Problem() const { return QString::fromLocal8Bit(m_output); }

private:
    bool Nft(const QStringList& arguments, const QByteArray& input = QByteArray());

    QString m_netns;
    QByteArray m_output;
};
