#include "device/uDeviceSearch.h"

#include "device/uRoutes.h"
#include "settings/uSettingsFile.h"
#include "util/uErrors.h"
#include "util/uMiscUtils.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>

namespace {

const quint16 DevicePort = 30718;
// Every wait for a device; a later answer counts as none.
const int ReplyWait = 200;
const int DiscoveryReplyLength = 30;
const int QueryReplyLength = 130;
const int MaxDescriptionLength = 65;
// While requests to targets are still due, a wait for replies lasts until the next one's turn.
const int PaceSlice = 1;
// The ICMP echo to a single target that no device answered at.
const int SilentEchoTimeout = 1000;

const QString DiscoveryRequest = QStringLiteral("000000F6");
const QString TypeAndVersionRequest = QStringLiteral("000000E4");
const QString OldDescriptionRequest = QStringLiteral("000000E6");

const int AnySubtype = -1;

struct TDeviceTypeDef
{
    QString Key;
    QString DefaultName;
    int TypeCode;
    int Subtype;
};

const std::array<TDeviceTypeDef, TypeNameCount>& DeviceTypeDefs()
{
    static const std::array<TDeviceTypeDef, TypeNameCount> defs{{
        {QStringLiteral("Lan"), QStringLiteral("LAN adapter"), 2, AnySubtype},
        {QStringLiteral("Rb100"), QStringLiteral("Kv200"), 3, AnySubtype},
        {QStringLiteral("Rb101"), QStringLiteral("Kv205"), 5, AnySubtype},
        {QStringLiteral("Sensor100"), QStringLiteral("Kv100"), 1, 0},
        {QStringLiteral("Sensor101"), QStringLiteral("Kv101"), 1, 8},
        {QStringLiteral("Sensor102"), QStringLiteral("Kv102"), 1, 4},
        {QStringLiteral("Sensor103"), QStringLiteral("Kv103"), 1, 9},
        {QStringLiteral("Sensor104"), QStringLiteral("Kv104"), 1, 1},
        {QStringLiteral("Sensor105"), QStringLiteral("Kv105"), 1, 2},
        {QStringLiteral("Sensor106"), QStringLiteral("Kv106"), 1, 10},
        {QStringLiteral("Sensor107"), QStringLiteral("Kv107"), 1, 3},
        {QStringLiteral("Sensor108"), QStringLiteral("Kv108"), 4, 7},
        {QStringLiteral("Sensor109"), QStringLiteral("Kv109"), 4, 5},
        {QStringLiteral("Sensor10A"), QStringLiteral("Kv110"), 4, 6},
    }};
    return defs;
}

// Offsets in the reply to "000000E4".
enum TVersionByte
{
    TypeCodeByte = 82,
    MajorByte,
    MinorByte,
    BuildByte,
    SubtypeByte
};

int ReplyByte(const QByteArray& reply, int offset)
{
    return quint8(reply.at(offset));
}

// The decimal number in the version text's characters from position (counted from 1) on.
std::optional<int> DecimalAt(const QString& text, int position, int width)
{
    const QString digits = text.mid(position - 1, width);
    if (digits.size() != width)
        return std::nullopt;
    int value = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// The socket through which an entry answered and is asked: its adapter's, or the routed one.
int PathOf(const TAdapterPorts& ports, const TXPortdef& entry)
{
    return entry.FoundBy == TFoundBy::Address ? TAdapterPorts::RoutedPort
                                              : ports.IndexOf(entry.Adapter);
}

// Sends the discovery request to the targets' addresses at the pace of TargetRequestsDue, as
// their turns come; the failures are kept per target.
class TTargetSender
{
public:
    TTargetSender(TAdapterPorts& ports, const QList<TSearchTarget>& targets)
        : m_ports(ports), m_targets(targets), m_addresses(TargetAddresses(targets))
    {
        m_clock.start();
    }

    bool Done() const { return m_sent == m_addresses.size(); }
    bool AnySent() const { return m_anySent; }
    QList<TTargetFailure> Failures() const { return m_failures.values(); }

    void SendDue()
    {
        const int due = TargetRequestsDue(m_clock.elapsed(), int(m_addresses.size()));
        for (; m_sent < due; ++m_sent) {
            const QString host = QHostAddress(m_addresses.at(m_sent)).toString();
            try {
                m_ports.Send(TAdapterPorts::RoutedPort, HexToBytes(DiscoveryRequest), host,
                             DevicePort);
                m_anySent = true;
            } catch (const EDovrelError& error) {
                Fail(m_addresses.at(m_sent), error.text());
            }
        }
    }

private:
    void Fail(quint32 address, const QString& error)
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

    TAdapterPorts& m_ports;
    const QList<TSearchTarget>& m_targets;
    const QList<quint32> m_addresses;
    QElapsedTimer m_clock;
    int m_sent = 0;
    bool m_anySent = false;
    // By target number, so that they come in the targets' order.
    QMap<int, TTargetFailure> m_failures;
};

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

// The single targets that no entry of 1 to count answers at, each tried with ICMP echo.
QList<TSilentTarget> SilentTargets(const QList<TSearchTarget>& targets,
                                   const QList<TTargetFailure>& failures, const TDeviceTable& table,
                                   int count)
{
    QSet<QString> answered;
    for (int n = 1; n <= count; ++n)
        answered.insert(table[n].IP);
    for (const TTargetFailure& failure : failures)
        answered.insert(failure.Target);
    QList<TSilentTarget> silent;
    for (const TSearchTarget& target : targets) {
        const QString ip = QHostAddress(target.First).toString();
        if (target.Range || answered.contains(ip) || answered.contains(target.Text))
            continue;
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

QString DescriptionRequest(const QString& firmware)
{
    return CheckFlashMap(firmware) ? TypeAndVersionRequest : OldDescriptionRequest;
}

} // namespace

void SetDefaultTypeNames(TTypeNames& typeNames)
{
    for (int i = 0; i < TypeNameCount; ++i)
        typeNames[i] = DeviceTypeDefs()[i].DefaultName;
}

void LoadGlobalTypes(TTypeNames& typeNames, const QString& settingsFilePath)
{
    const QString section = QStringLiteral("GlobalTypes");
    const TSettingsFile settings = TSettingsFile::Load(settingsFilePath);
    if (!settings.SectionPresent(section))
        return;
    for (int i = 0; i < TypeNameCount; ++i) {
        const TDeviceTypeDef& def = DeviceTypeDefs()[i];
        typeNames[i] = settings.ReadString(section, def.Key, def.DefaultName);
    }
}

QString DeviceTypeName(const TTypeNames& typeNames, int typeCode, int subtype)
{
    for (int i = 0; i < TypeNameCount; ++i) {
        const TDeviceTypeDef& def = DeviceTypeDefs()[i];
        if (def.TypeCode == typeCode && (def.Subtype == AnySubtype || def.Subtype == subtype))
            return typeNames[i];
    }
    return NotAvailable;
}

QString ZjistiMAC(const TDeviceTable& table, int n)
{
    const QByteArray mac = DiscoveryReplyMAC(HexToBytes(table[n].ReplyHex));
    if (mac.isEmpty())
        return NotAvailable;
    return QString::fromLatin1(mac.toHex('-').toUpper());
}

QByteArray DiscoveryReplyMAC(const QByteArray& reply)
{
    return reply.size() == DiscoveryReplyLength ? reply.mid(24, 6) : QByteArray();
}

QList<TAdapterFailure> BroadcastDiscovery(TAdapterPorts& ports)
{
    return ports.Broadcast(HexToBytes(DiscoveryRequest), DevicePort);
}

bool CheckFlashMap(const QString& version)
{
    const std::optional<int> typeCode = DecimalAt(version, 1, 1);
    const std::optional<int> major = DecimalAt(version, 3, 1);
    const std::optional<int> minor = DecimalAt(version, 5, 1);
    const std::optional<int> build = DecimalAt(version, 7, 2);
    if (!typeCode || !major || !minor || !build)
        return false;
    const int value = *major * 65536 + *minor * 256 + *build;
    return (*typeCode == 1 && value >= 0x040500) || (*typeCode == 4 && value >= 0x040200);
}

void ReadTypeAndVersion(TXPortdef& entry, const QByteArray& reply, const TTypeNames& typeNames)
{
    if (reply.size() != QueryReplyLength) {
        entry.Firmware = NotAvailable;
        entry.DeviceType = NotAvailable;
        return;
    }
    entry.Firmware = QStringLiteral("%1-%2-%3.%4")
                         .arg(ReplyByte(reply, TypeCodeByte))
                         .arg(ReplyByte(reply, MajorByte))
                         .arg(ReplyByte(reply, MinorByte))
                         .arg(ReplyByte(reply, BuildByte), 2, 10, QLatin1Char('0'));
    entry.DeviceType =
        DeviceTypeName(typeNames, ReplyByte(reply, TypeCodeByte), ReplyByte(reply, SubtypeByte));
}

QString DescriptionFromReply(const QByteArray& reply, bool flashMap)
{
    if (reply.size() != QueryReplyLength)
        return NotAvailable;
    QByteArray text = reply.mid(flashMap ? 4 : 36, MaxDescriptionLength);
    const int end = text.indexOf('\0');
    if (end >= 0)
        text.truncate(end);
    // The bytes are the devices' 8-bit code page; Latin-1 shows them alike on every platform.
    return QString::fromLatin1(text);
}

int DiscoverDevices(TAdapterPorts& ports, TDeviceTable& table, const TSearchScope& scope,
                    TSearchOutcome& outcome)
{
    ports.Close();
    QList<TAdapterFailure>& failures = outcome.Failures;
    if (scope.Broadcast)
        failures = BroadcastDiscovery(ports);
    const bool broadcastFailed = !failures.isEmpty() && failures.size() == ports.Adapters().size();
    if (broadcastFailed && scope.Targets.isEmpty())
        throw EDovrelError(failures.first().Error);
    TTargetSender targets(ports, scope.Targets);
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

TSearchOutcome SearchDevices(TAdapterPorts& ports, TDeviceTable& table, const TTypeNames& typeNames,
                             const TSearchScope& scope)
{
    TSearchOutcome outcome;
    outcome.Adapters = ports.Adapters();
    outcome.Scope = scope;
    outcome.Count = DiscoverDevices(ports, table, scope, outcome);
    for (int n = 1; n <= outcome.Count; ++n)
        table[n].MAC = ZjistiMAC(table, n);
    // Type and version first: the description's request depends on the firmware.
    Nacti_Typ_a_verzi(ports, table, outcome.Count, typeNames);
    ZjistiPopis(ports, table, outcome.Count);
    outcome.Unpinned = ports.UnpinnedAdapters();
    outcome.Silent = SilentTargets(scope.Targets, outcome.TargetFailures, table, outcome.Count);
    return outcome;
}

QStringList DeviceRowTexts(const TXPortdef& entry)
{
    return {entry.IP, entry.MAC, entry.Firmware, entry.DeviceType, entry.Description};
}

int CompareDeviceRows(const QStringList& row1, const QStringList& row2, int column, bool descending)
{
    const int result = CompareText(row1.at(column), row2.at(column));
    return descending ? -result : result;
}

QList<int> SortedRowOrder(const QList<QStringList>& rows,
                          const std::function<int(const QStringList&, const QStringList&)>& compare)
{
    QList<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return compare(rows.at(a), rows.at(b)) < 0; });
    return order;
}
