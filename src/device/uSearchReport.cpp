#include "device/uSearchReport.h"

#include <QHostAddress>

#include <algorithm>

namespace {

const int ReplyPort = 30718;

// The transport's errors put the system's text on a line of its own.
QString OneLine(const QString& error)
{
    // replace works in place, hence the copy. Only the pair CR LF is joined; a lone line feed
    // stays in the text.
    return QString(error).replace(QStringLiteral("\r\n"), QStringLiteral(": "));
}

} // namespace

QString AdapterText(const TAdapter& adapter)
{
    return QStringLiteral("%1 (%2)").arg(adapter.Name, adapter.AddressWithPrefix());
}

bool InAdapterSubnet(const TXPortdef& entry)
{
    return entry.Adapter.InSubnet(QHostAddress(entry.IP));
}

bool OutsideAdapterNetwork(const TXPortdef& entry)
{
    return entry.FoundBy == TFoundBy::Broadcast && !InAdapterSubnet(entry);
}

QString DeviceAdapterText(const TXPortdef& entry)
{
    if (entry.FoundBy == TFoundBy::Address) {
        // The name is empty when the source address belonged to none of the known adapters, so
        // that address is all there is to show.
        if (entry.Adapter.Name.isEmpty())
            return QStringLiteral("Found by its address %1, through the routing table from %2.")
                .arg(entry.IP, entry.Adapter.Address.toString());
        return QStringLiteral("Found by its address %1, through %2adapter %3.")
            .arg(entry.IP, InAdapterSubnet(entry) ? QString() : QStringLiteral("the router of "),
                 AdapterText(entry.Adapter));
    }
    if (InAdapterSubnet(entry))
        return QStringLiteral("Found through adapter %1.").arg(AdapterText(entry.Adapter));
    // Left for a device that answered the broadcast although its address is outside the adapter's
    // subnet.
    return QStringLiteral("%1 is outside the network of adapter %2: give the device an address in "
                          "that network before uploading to it.")
        .arg(entry.IP, AdapterText(entry.Adapter));
}

// An entry whose adapter is not in outcome.Adapters gets index -1, which is no position in
// Unpinned, so it yields no note.
QString UnpinnedNote(const TXPortdef& entry, const TSearchOutcome& outcome)
{
    // A device found by its address is asked through the routing table, not through its adapter.
    if (entry.FoundBy == TFoundBy::Address || InAdapterSubnet(entry) ||
        !outcome.Unpinned.contains(outcome.Adapters.indexOf(entry.Adapter)))
        return QString();
    return QStringLiteral("The system refused to pin the outgoing adapter %1: queries to %2 "
                          "follow the routing table and may not reach it.")
        .arg(AdapterText(entry.Adapter), entry.IP);
}

QString SharedAddressText(const TXPortdef& entry)
{
    return QStringLiteral("%1 devices answer at %2: give each an address of its own (Change IP "
                          "address picks a device by its MAC)")
        .arg(entry.SharedBy)
        .arg(entry.IP);
}

QStringList DeviceNoteLines(const TXPortdef& entry)
{
    QStringList lines;
    // SharedBy stays 0 for a device alone at its address, so the warning comes first only for two
    // or more.
    if (entry.SharedBy > 1)
        lines.append(SharedAddressText(entry));
    lines.append(DeviceAdapterText(entry));
    return lines;
}

QString FoundByName(TFoundBy foundBy)
{
    return foundBy == TFoundBy::Address ? QStringLiteral("address") : QStringLiteral("broadcast");
}

QStringList TargetLines(const TSearchOutcome& outcome)
{
    QStringList lines;
    for (const TTargetFailure& failure : outcome.TargetFailures) {
        const QString count = failure.Addresses > 1
                                  ? QStringLiteral(" (%1 of its addresses)").arg(failure.Addresses)
                                  : QString();
        lines.append(QStringLiteral("Could not send to %1%2: %3")
                         .arg(failure.Target, count, OneLine(failure.Error)));
    }
    for (const QString& own : outcome.OwnTargets) {
        lines.append(QStringLiteral("%1 is an address of this computer, not of a device: it was "
                                    "not asked.")
                         .arg(own));
    }
    for (const TSilentTarget& silent : outcome.Silent) {
        lines.append(
            silent.AnswersEcho
                ? QStringLiteral("%1 answers ICMP echo but not the device port (UDP %2): "
                                 "a computer there, or a firewall that stops the "
                                 "request or the reply.")
                      .arg(silent.IP)
                      .arg(ReplyPort)
                : QStringLiteral("Nothing answered at %1, not even ICMP echo.").arg(silent.IP));
    }
    return lines;
}

QStringList FailureLines(const QList<TAdapter>& adapters, const QList<TAdapterFailure>& failures)
{
    QStringList lines;
    for (const TAdapterFailure& failure : failures) {
        // failure.Adapter is used as an index without a check, so adapters must be the list that
        // the broadcast went through, in the same order.
        lines.append(QStringLiteral("Could not send through adapter %1: %2")
                         .arg(AdapterText(adapters.at(failure.Adapter)), OneLine(failure.Error)));
    }
    return lines;
}

namespace {

QString NoBroadcastAnswerLine(const TSearchOutcome& outcome)
{
    if (outcome.Adapters.isEmpty())
        return QStringLiteral("No device was searched for: %1.").arg(NoAdapterText);
    QStringList searched;
    // Adapters that failed to send are left out, since silence there says nothing about devices.
    // With three adapters and a failure at position 1, the line names those at 0 and 2.
    for (int i = 0; i < outcome.Adapters.size(); ++i) {
        const auto failed = [i](const TAdapterFailure& failure) { return failure.Adapter == i; };
        if (std::none_of(outcome.Failures.cbegin(), outcome.Failures.cend(), failed))
            searched.append(AdapterText(outcome.Adapters.at(i)));
    }
    return QStringLiteral("No device answered through %1 %2.")
        .arg(searched.size() == 1 ? QStringLiteral("adapter") : QStringLiteral("adapters"),
             searched.join(QStringLiteral(", ")));
}

} // namespace

QString SearchingText(const QList<TAdapter>& adapters, const QList<TSearchTarget>& targets)
{
    QStringList through;
    for (const TAdapter& adapter : adapters)
        through.append(AdapterText(adapter));
    QString text = QStringLiteral("Searching for devices");
    if (!through.isEmpty())
        text += QStringLiteral(" through ") + through.join(QStringLiteral(", "));
    // This computer's own addresses are not asked.
    QList<quint32> asked = TargetAddresses(targets);
    const QList<quint32> own = OwnAddresses();
    asked.removeIf([&own](quint32 address) { return own.contains(address); });
    const qsizetype addresses = asked.size();
    if (addresses > 0) {
        text += addresses == 1 ? QStringLiteral(" and at 1 address")
                               : QStringLiteral(" and at %1 addresses").arg(addresses);
    }
    return text + QStringLiteral(" ...");
}

QStringList NoDeviceLines(const TSearchOutcome& outcome)
{
    QStringList lines;
    if (outcome.Scope.Broadcast)
        lines.append(NoBroadcastAnswerLine(outcome));
    // An address of this computer's own was not asked: TargetLines names it.
    QStringList targets;
    for (const TSearchTarget& target : outcome.Scope.Targets) {
        if (target.Range || !outcome.OwnTargets.contains(target.Text))
            targets.append(target.Text);
    }
    if (!targets.isEmpty()) {
        lines.append(
            QStringLiteral("No device answered at %1.").arg(targets.join(QStringLiteral(", "))));
    }
    if (outcome.Scope.Broadcast && outcome.Adapters.isEmpty() && outcome.Scope.Targets.isEmpty())
        return lines;
    lines.append(
        QStringLiteral("Devices answer to UDP port %1 of this computer, so a firewall must let "
                       "those replies in.")
            .arg(ReplyPort));
    return lines;
}
