#include "device/uDeviceDiscovery.h"

#include "device/uDeviceComm.h"
#include "device/uDeviceReplies.h"
#include "device/uRoutes.h"
#include "util/uErrors.h"
#include "util/uMiscUtils.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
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
const TRequestTries Tries;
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
                                   const QList<TXPortdef>& devices, const QStringList& own,
                                   const TStopRequest& stopRequested)
{
    QSet<QString> answered(own.cbegin(), own.cend());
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

// The wait for the next datagram from now (on clock) until untilMs, or until the next try is due
// after sent tries, whichever comes first.
int WaitMs(const QElapsedTimer& clock, qint64 untilMs, int sent)
{
    if (const std::optional<qint64> next = Tries.NextAtMs(sent))
        untilMs = qMin(untilMs, *next);
    return int(qMax<qint64>(0, untilMs - clock.elapsed()));
}

// Sends every entry from 1 to count its request through its adapter from fresh sockets, so that
// a reply to an earlier round reaches nobody, then waits one ReplyWait for all the replies,
// asking again those that have not answered while tries are left. A reply goes to the first
// entry still waiting with its sender's address and adapter, so a device listed twice answers
// each entry once, two devices of one address behind two adapters do not take each other's
// replies, and an answer to a repeated request is one answer. An entry without a reply gets an
// empty one; errors are dropped, as every query drops them.
QVector<QByteArray> QueryRound(TAdapterPorts& ports, const TDeviceTable& table, int count,
                               const std::function<QString(int)>& request)
{
    ports.Close();
    QVector<QByteArray> replies(count);
    QVector<int> adapters(count + 1, -1);
    const auto ask = [&](int n) {
        try {
            ports.Send(adapters[n], HexToBytes(request(n)), table[n].IP, DevicePort);
            return true;
        } catch (const EDovrelError&) {
            return false;
        }
    };
    QVector<int> waiting;
    for (int n = 1; n <= count; ++n) {
        adapters[n] = PathOf(ports, table[n]);
        // The replies of devices sharing an address cannot be told apart: none is asked.
        if (table[n].SharedBy <= 1 && ask(n))
            waiting.append(n);
    }
    QElapsedTimer clock;
    clock.start();
    int sent = 1;
    while (!waiting.isEmpty() && clock.elapsed() < ReplyWait) {
        // A try that comes late goes out once, not once for each that it passed.
        if (const int due = Tries.DueBy(clock.elapsed()); due > sent) {
            for (const int n : std::as_const(waiting))
                ask(n);
            sent = due;
        }
        std::optional<TAdapterDatagram> reply;
        try {
            reply = ports.Receive(WaitMs(clock, ReplyWait, sent));
        } catch (const EDovrelError&) {
            continue;
        }
        if (!reply)
            continue;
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

int TRequestTries::DueBy(qint64 ms) const
{
    return int(std::clamp<qint64>(ms / IntervalMs + 1, 1, Tries));
}

std::optional<qint64> TRequestTries::NextAtMs(int sent) const
{
    if (sent >= Tries)
        return std::nullopt;
    return qint64(sent) * IntervalMs;
}

QList<TAdapterFailure> BroadcastDiscovery(TAdapterPorts& ports)
{
    return ports.Broadcast(HexToBytes(DiscoveryRequest), DevicePort);
}

int DiscoverDevices(TAdapterPorts& ports, TDeviceTable& table, const TSearchScope& scope,
                    TSearchOutcome& outcome, const TStopRequest& stopRequested)
{
    ports.Close();
    QElapsedTimer clock;
    clock.start();
    QList<TAdapterFailure>& failures = outcome.Failures;
    if (scope.Broadcast)
        failures = BroadcastDiscovery(ports);
    const bool broadcastFailed = !failures.isEmpty() && failures.size() == ports.Adapters().size();
    if (broadcastFailed && scope.Targets.isEmpty())
        throw EDovrelError(failures.first().Error);
    // The broadcast goes out again while its tries last, where it went out at first.
    int broadcasts = scope.Broadcast && !broadcastFailed ? 1 : Tries.Tries;
    // This computer's own addresses among the targets would only ask this computer itself. A
    // single one is named; one inside a network or range is left out as its silent neighbours are.
    const QList<quint32> own = OwnAddresses();
    for (const TSearchTarget& target : scope.Targets) {
        if (!target.Range && own.contains(target.First))
            outcome.OwnTargets.append(QHostAddress(target.First).toString());
    }
    TTargetSender targets(ports, scope.Targets, HexToBytes(DiscoveryRequest), DevicePort, own);
    // A network reached through two adapters answers both broadcasts alike: its rows belong to
    // the adapter whose copy of a reply came first. A device heard by broadcast may answer its
    // address as well; it is listed as the broadcast found it, whichever copy came first, so that
    // its row is the same with targets or without, and devices sharing its address are told by
    // the same way. The other copies are dropped, and so are the device's answers to the tries
    // after the first, which no reply tells from its answer to the first.
    QHash<QPair<QString, QString>, int> firstWay;
    int count = 0;
    // The collection ends at the first reply wait that brings no new device, counted from the
    // first broadcast, the last request to a target and the last new device; the tries after the
    // first ask only again what it asked.
    qint64 quietSinceMs = 0;
    // A full table ends the collection, and so does a flood of dropped copies, so that no flood of
    // datagrams can hold the search.
    const int mostTaken = TDeviceTable::Capacity * (int(ports.Adapters().size()) + 1) * Tries.Tries;
    for (int taken = 0; taken < mostTaken && count < TDeviceTable::Capacity;) {
        if (Stopped(stopRequested))
            break;
        if (!targets.Done()) {
            targets.SendDue();
            if (targets.Done())
                quietSinceMs = clock.elapsed();
        }
        if (const int due = Tries.DueBy(clock.elapsed()); due > broadcasts) {
            BroadcastDiscovery(ports);
            broadcasts = due;
        }
        const qint64 quietEndMs = quietSinceMs + ReplyWait;
        if (targets.Done() && clock.elapsed() >= quietEndMs)
            break;
        const std::optional<TAdapterDatagram> reply = ports.Receive(
            WaitMs(clock, targets.Done() ? quietEndMs : clock.elapsed() + PaceSlice, broadcasts));
        if (!reply)
            continue;
        ++taken;
        const QString replyHex = BytesToHex(reply->Data);
        const QPair<QString, QString> key{reply->PeerIP, replyHex};
        const int way = firstWay.value(key, reply->Adapter);
        if (way == TAdapterPorts::RoutedPort && reply->Adapter != TAdapterPorts::RoutedPort) {
            ToBroadcastWay(table, count, key, ports.Adapters().at(reply->Adapter));
            firstWay.insert(key, reply->Adapter);
            continue;
        }
        if (way != reply->Adapter || firstWay.contains(key))
            continue;
        firstWay.insert(key, way);
        quietSinceMs = clock.elapsed();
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

QByteArray AskMACAt(const QString& ip, int waitMs)
{
    if (!IsValidIP(ip))
        return QByteArray();
    const QString address = DottedDecimalIP(ip);
    TXPort port;
    port.Host = address;
    port.Port = DevicePort;
    const QDeadlineTimer limit(waitMs);
    try {
        port.Send(HexToBytes(DiscoveryRequest));
        while (!limit.hasExpired()) {
            QString peer;
            quint16 peerPort = 0;
            const QByteArray reply =
                port.ReceiveFrom(peer, peerPort, qMax(1, int(limit.remainingTime())));
            const QByteArray mac = DiscoveryReplyMAC(reply);
            if (peer == address && !mac.isEmpty())
                return mac;
        }
    } catch (const EDovrelError&) {
    }
    return QByteArray();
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
    outcome.Silent = SilentTargets(scope.Targets, outcome.TargetFailures, outcome.Devices,
                                   outcome.OwnTargets, stopRequested);
    if (Stopped(stopRequested))
        return std::nullopt;
    return outcome;
}
