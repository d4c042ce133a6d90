#include "device/uDeviceDiscovery.h"

#include "device/uDeviceReplies.h"
#include "device/uRoutes.h"
#include "util/uErrors.h"
#include "util/uMiscUtils.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace {

// Every wait for a device; a later answer counts as none.
const int ReplyWait = 200;
// While requests to targets are still due, a wait for replies lasts until the next one's turn.
const int PaceSlice = 1;
// The ICMP echo to a single target that no device answered at.
const int SilentEchoTimeout = 1000;

// The socket through which an entry answered and is asked: its adapter's, or the routed one.
int PathOf(const TAdapterPorts& ports, const TXPortdef& entry)
{
    return entry.FoundBy == TFoundBy::Address ? TAdapterPorts::RoutedPort
                                              : ports.IndexOf(entry.Adapter);
}

// Marks the entries of 1 to count that share their address and way with another device.
void MarkSharedAddresses(const TAdapterPorts& ports, TDeviceTable& table, int count)
{
    // Devices are told apart by their MACs; a reply without one, or a device answering twice,
    // makes no second device.
    QHash<QPair<QString, int>, QSet<QByteArray>> macs;
    for (int n = 1; n <= count; ++n) {
        const QByteArray mac = DiscoveryReplyMAC(HexToBytes(table[n].ReplyHex));
        QSet<QByteArray>& atAddress = macs[{table[n].IP, PathOf(ports, table[n])}];
        if (!mac.isEmpty())
            atAddress.insert(mac);
    }
    for (int n = 1; n <= count; ++n) {
        const qsizetype devices = macs.value({table[n].IP, PathOf(ports, table[n])}).size();
        table[n].SharedBy = devices > 1 ? int(devices) : 0;
    }
}

// The entries of 1 to count with that sender and reply, heard by their address first, as their
// broadcast reply through adapter found them.
void ToBroadcastWay(TDeviceTable& table, int count, const QPair<QString, QString>& reply,
                    const TAdapter& adapter)
{
    for (int n = 1; n <= count; ++n) {
        if (table[n].IP == reply.first && table[n].ReplyHex == reply.second) {
            table[n].FoundBy = TFoundBy::Broadcast;
            table[n].Adapter = adapter;
        }
    }
}

bool Stopped(const TStopRequest& stopRequested)
{
    return stopRequested && stopRequested();
}

// The single targets that no device answers at, each tried with ICMP echo until a stop request.
QList<TSilentTarget> SilentTargets(const QList<TSearchTarget>& targets,
                                   const QList<TTargetFailure>& failures,
                                   const QList<TXPortdef>& devices,
                                   const TStopRequest& stopRequested)
{
    QSet<QString> answered;
    for (const TXPortdef& device : devices)
        answered.insert(device.IP);
    for (const TTargetFailure& failure : failures)
        answered.insert(failure.Target);
    QList<TSilentTarget> silent;
    for (const TSearchTarget& target : targets) {
        const QString ip = QHostAddress(target.First).toString();
        if (target.Range || answered.contains(ip) || answered.contains(target.Text))
            continue;
        if (Stopped(stopRequested))
            break;
        answered.insert(ip);
        silent.append({ip, PingIP(ip, SilentEchoTimeout, 0) >= 0});
    }
    return silent;
}

// Sends every entry from 1 to count its request through its adapter from fresh sockets, so that
// a reply to an earlier round reaches nobody, then waits one ReplyWait for all the replies. A
// reply goes to the first entry still waiting with its sender's address and adapter, so a device
// listed twice answers each entry once, and two devices of one address behind two adapters do not
// take each other's replies. An entry without a reply gets an empty one; errors are dropped, as
// every query drops them.
QVector<QByteArray> QueryRound(TAdapterPorts& ports, const TDeviceTable& table, int count,
                               const std::function<QString(int)>& request)
{
    ports.Close();
    QVector<QByteArray> replies(count);
    QVector<int> adapters(count + 1, -1);
    QVector<int> waiting;
    for (int n = 1; n <= count; ++n) {
        adapters[n] = PathOf(ports, table[n]);
        // The replies of devices sharing an address cannot be told apart: none is asked.
        if (table[n].SharedBy > 1)
            continue;
        try {
            ports.Send(adapters[n], HexToBytes(request(n)), table[n].IP, DevicePort);
            waiting.append(n);
        } catch (const EDovrelError&) {
        }
    }
    const QDeadlineTimer deadline(ReplyWait);
    while (!waiting.isEmpty() && !deadline.hasExpired()) {
        std::optional<TAdapterDatagram> reply;
        try {
            reply = ports.Receive(int(deadline.remainingTime()));
        } catch (const EDovrelError&) {
            continue;
        }
        if (!reply)
            break;
        const auto entry = std::find_if(waiting.begin(), waiting.end(), [&](int n) {
            return table[n].IP == reply->PeerIP && adapters[n] == reply->Adapter;
        });
        if (entry == waiting.end())
            continue;
        replies[*entry - 1] = reply->Data;
        waiting.erase(entry);
    }
    return replies;
}

} // namespace

QList<TAdapterFailure> BroadcastDiscovery(TAdapterPorts& ports)
{
    return ports.Broadcast(HexToBytes(DiscoveryRequest), DevicePort);
}

int DiscoverDevices(TAdapterPorts& ports, TDeviceTable& table, const TSearchScope& scope,
                    TSearchOutcome& outcome, const TStopRequest& stopRequested)
{
    ports.Close();
    QList<TAdapterFailure>& failures = outcome.Failures;
    if (scope.Broadcast)
        failures = BroadcastDiscovery(ports);
    const bool broadcastFailed = !failures.isEmpty() && failures.size() == ports.Adapters().size();
    if (broadcastFailed && scope.Targets.isEmpty())
        throw EDovrelError(failures.first().Error);
    TTargetSender targets(ports, scope.Targets, HexToBytes(DiscoveryRequest), DevicePort);
    // A network reached through two adapters answers both broadcasts alike: its rows belong to
    // the adapter whose copy of a reply came first. A device heard by broadcast may answer its
    // address as well; it is listed as the broadcast found it, whichever copy came first, so that
    // its row is the same with targets or without, and devices sharing its address are told by
    // the same way. The other copies are dropped.
    QHash<QPair<QString, QString>, int> firstWay;
    int count = 0;
    // A full table ends the collection, and so does a flood of dropped copies, so that no flood of
    // datagrams can hold the search.
    const int mostTaken = TDeviceTable::Capacity * (int(ports.Adapters().size()) + 1);
    for (int taken = 0; taken < mostTaken && count < TDeviceTable::Capacity;) {
        if (Stopped(stopRequested))
            break;
        targets.SendDue();
        const std::optional<TAdapterDatagram> reply =
            ports.Receive(targets.Done() ? ReplyWait : PaceSlice);
        if (!reply) {
            if (targets.Done())
                break;
            continue;
        }
        ++taken;
        const QString replyHex = BytesToHex(reply->Data);
        const QPair<QString, QString> key{reply->PeerIP, replyHex};
        const int way = firstWay.value(key, reply->Adapter);
        if (way == TAdapterPorts::RoutedPort && reply->Adapter != TAdapterPorts::RoutedPort) {
            ToBroadcastWay(table, count, key, ports.Adapters().at(reply->Adapter));
            firstWay.insert(key, reply->Adapter);
            continue;
        }
        if (way != reply->Adapter)
            continue;
        firstWay.insert(key, way);
        ++count;
        TXPortdef& entry = table[count];
        entry.IP = reply->PeerIP;
        entry.ReplyHex = replyHex;
        if (way == TAdapterPorts::RoutedPort) {
            entry.FoundBy = TFoundBy::Address;
            entry.Adapter = RouteAdapter(QHostAddress(reply->PeerIP), ports.Adapters());
        } else {
            entry.FoundBy = TFoundBy::Broadcast;
            entry.Adapter = ports.Adapters().at(way);
        }
    }
    outcome.TargetFailures = targets.Failures();
    if (broadcastFailed && !targets.AnySent())
        throw EDovrelError(failures.first().Error);
    MarkSharedAddresses(ports, table, count);
    return count;
}

void Nacti_Typ_a_verzi(TAdapterPorts& ports, TDeviceTable& table, int count,
                       const TTypeNames& typeNames)
{
    const QVector<QByteArray> replies =
        QueryRound(ports, table, count, [](int) { return TypeAndVersionRequest; });
    for (int n = 1; n <= count; ++n)
        ReadTypeAndVersion(table[n], replies[n - 1], typeNames);
}

void ZjistiPopis(TAdapterPorts& ports, TDeviceTable& table, int count)
{
    const QVector<QByteArray> replies = QueryRound(
        ports, table, count, [&table](int n) { return DescriptionRequest(table[n].Firmware); });
    for (int n = 1; n <= count; ++n) {
        TXPortdef& entry = table[n];
        entry.Description = DescriptionFromReply(replies[n - 1], CheckFlashMap(entry.Firmware));
    }
}

std::optional<TSearchOutcome> SearchDevices(TAdapterPorts& ports, const TTypeNames& typeNames,
                                            const TSearchScope& scope,
                                            const TStopRequest& stopRequested)
{
    if (Stopped(stopRequested))
        return std::nullopt;
    TSearchOutcome outcome;
    outcome.Adapters = ports.Adapters();
    outcome.Scope = scope;
    // On the heap: a worker thread's stack need not hold 256 entries.
    const auto table = std::make_unique<TDeviceTable>();
    const int count = DiscoverDevices(ports, *table, scope, outcome, stopRequested);
    if (Stopped(stopRequested))
        return std::nullopt;
    for (int n = 1; n <= count; ++n)
        (*table)[n].MAC = ZjistiMAC(*table, n);
    // Type and version first: the description's request depends on the firmware.
    Nacti_Typ_a_verzi(ports, *table, count, typeNames);
    if (Stopped(stopRequested))
        return std::nullopt;
    ZjistiPopis(ports, *table, count);
    for (int n = 1; n <= count; ++n)
        outcome.Devices.append((*table)[n]);
    outcome.Unpinned = ports.UnpinnedAdapters();
    outcome.Silent =
        SilentTargets(scope.Targets, outcome.TargetFailures, outcome.Devices, stopRequested);
    if (Stopped(stopRequested))
        return std::nullopt;
    return outcome;
}
