#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// nftables rules on one hook of a network namespace, each with a counter, whose counts are read
// back in the order given. The rules go with the namespace.
class TNftCounters
{
public:
    // netns: a name under /run/netns, or empty for the calling thread's own namespace; hook:
    // "input" or "output"; rules: each with one counter ("udp dport 30718 counter", "... counter
    // drop"). Counting starts afresh.
    bool Start(const QString& netns, const QString& hook, const QStringList& rules);
    // The counts so far, one per rule; empty when they cannot be read.
    QList<int> Counts();
    // What nft said when it failed.
    QString Problem() const { return QString::fromLocal8Bit(m_output); }

private:
    bool Nft(const QStringList& arguments, const QByteArray& input = QByteArray());

    QString m_netns;
    QByteArray m_output;
};
