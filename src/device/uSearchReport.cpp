#include "device/uSearchReport.h"

#include <QHostAddress>

#include <algorithm>

namespace {

const int ReplyPort = 30718;

// The transport's errors put the system's text on a line of its own.
QString OneLine(const QString& error)
{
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

QString DeviceAdapterText(const TXPortdef& entry)
{
    if (InAdapterSubnet(entry))
        return QStringLiteral("Found through adapter %1.").arg(AdapterText(entry.Adapter));
    return QStringLiteral("%1 is outside the network of adapter %2: give the device an address in "
                          "that network before uploading to it.")
        .arg(entry.IP, AdapterText(entry.Adapter));
}

QString UnpinnedNote(const TXPortdef& entry, const TSearchOutcome& outcome)
{
    if (InAdapterSubnet(entry) ||
        !outcome.Unpinned.contains(outcome.Adapters.indexOf(entry.Adapter)))
        return QString();
    return QStringLiteral("The system refused to pin the outgoing adapter %1: queries to %2 "
                          "follow the routing table and may not reach it.")
        .arg(AdapterText(entry.Adapter), entry.IP);
}

QStringList FailureLines(const QList<TAdapter>& adapters, const QList<TAdapterFailure>& failures)
{
    QStringList lines;
    for (const TAdapterFailure& failure : failures) {
        lines.append(QStringLiteral("Could not send through adapter %1: %2")
                         .arg(AdapterText(adapters.at(failure.Adapter)), OneLine(failure.Error)));
    }
    return lines;
}

QStringList NoDeviceLines(const TSearchOutcome& outcome)
{
    if (outcome.Adapters.isEmpty()) {
        return {QStringLiteral("No device was searched for: %1.").arg(NoAdapterText)};
    }
    QStringList searched;
    for (int i = 0; i < outcome.Adapters.size(); ++i) {
        const auto failed = [i](const TAdapterFailure& failure) { return failure.Adapter == i; };
        if (std::none_of(outcome.Failures.cbegin(), outcome.Failures.cend(), failed))
            searched.append(AdapterText(outcome.Adapters.at(i)));
    }
    return {QStringLiteral("No device answered through %1 %2.")
                .arg(searched.size() == 1 ? QStringLiteral("adapter") : QStringLiteral("adapters"),
                     searched.join(QStringLiteral(", "))),
            QStringLiteral("Devices answer to UDP port %1 of this computer, so a firewall must let "
                           "those replies in.")
                .arg(ReplyPort)};
}
