#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// Where a search by address sends the discovery request besides the broadcast: devices behind a
// router, which no broadcast reaches, answer a request sent to their own address.

// A search covers at most this many addresses, so that a typing slip cannot flood a network.
inline constexpr int MaxTargetAddresses = 4096;

// One target as the operator wrote it: a single address, a network (CIDR) or a dash range.
struct TSearchTarget
{
    QString Text;
    // The addresses the request goes to, host order; a network leaves out its network and
    // broadcast addresses, as no device has them.
    quint32 First = 0;
    quint32 Last = 0;
    bool Range = false;

    bool operator==(const TSearchTarget&) const = default;
    qint64 Size() const { return qint64(Last) - qint64(First) + 1; }
};

// "10.2.0.20", "10.2.0.0/24" or "10.2.0.10-10.2.0.60". Throws EDovrelError naming the text when
// it is none of these, a range ends before it starts, reaches addresses that no device can have,
// or holds more than MaxTargetAddresses.
TSearchTarget ParseSearchTarget(const QString& text);
// Targets apart by blanks, commas or semicolons, as one line of the window's dialog holds them.
QList<TSearchTarget> ParseTargetLine(const QString& line);
// One target a line; "#" starts a comment, blank lines are skipped. Errors name the file and the
// line: "targets.txt line 3: ...".
QList<TSearchTarget> ParseTargetsFile(const QString& content, const QString& fileName);
// The targets' addresses, each once, in the order of the targets. Throws EDovrelError when they
// are more than MaxTargetAddresses together.
QList<quint32> TargetAddresses(const QList<TSearchTarget>& targets);
