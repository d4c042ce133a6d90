#pragma once

#include "device/uAdapterPorts.h"
#include "device/uAdapters.h"
#include "device/uDeviceTable.h"
#include "device/uDeviceTypes.h"
#include "device/uSearchTargets.h"
#include "device/uTargetPacing.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The search's traffic: the discovery request and the collection of its replies, then the two
// query rounds.

// Within one reply wait a request goes out again to whoever has not answered yet, so that a lost
// request or reply costs a try, not the device: the first try at once, the others IntervalMs
// apart, the last early enough for its answer to come within the wait.
struct TRequestTries
{
    int Tries = 5;
    int IntervalMs = 35;

    // How many tries are due ms after the first.
    int DueBy(qint64 ms) const;
    // When the try after the first sent ones is due, ms after the first; nothing once all are.
    std::optional<qint64> NextAtMs(int sent) const;
};

// Sends the discovery request through every adapter; gives the adapters it failed on.
QList<TAdapterFailure> BroadcastDiscovery(TAdapterPorts& ports);

// Where one search sends the discovery request.
struct TSearchScope
{
    // To 255.255.255.255 through every adapter.
    bool Broadcast = true;
    // To these addresses, through the routing table, paced.
    QList<TSearchTarget> Targets;
};

// A single address (not a range) where no device answered, and whether the address answered ICMP
// echo instead.
struct TSilentTarget
{
    QString IP;
    bool AnswersEcho = false;
};

// What one search covered and found.
struct TSearchOutcome
{
    // The devices found, in the order of their replies.
    QList<TXPortdef> Devices;
    // Every adapter searched, and those of them through which the discovery could not be sent.
    QList<TAdapter> Adapters;
    QList<TAdapterFailure> Failures;
    // Those of them whose sockets the system would not pin to the adapter (positions in Adapters).
    QList<int> Unpinned;
    TSearchScope Scope;
    QList<TTargetFailure> TargetFailures;
    QList<TSilentTarget> Silent;
    // The single targets that are addresses of this computer's own. No request goes to those, nor
    // to its addresses inside a network or range.
    QStringList OwnTargets;
};

// Asked while a search runs; true ends it early. An unset one never does.
using TStopRequest = std::function<bool()>;

// The whole search through the adapters of ports: discovery, then both query rounds, in a table
// of its own. Errors of the discovery are thrown, but an adapter that cannot send only ends up in
// Failures while another one can; errors of the queries leave "N/A" behind. With targets in scope
// the search also sends to them, and single targets that no device answered at are tried with
// ICMP echo. Nothing when stopRequested said true; it is asked between the steps, while the
// discovery's replies come in and before each echo.
std::optional<TSearchOutcome> SearchDevices(TAdapterPorts& ports, const TTypeNames& typeNames,
                                            const TSearchScope& scope = {},
                                            const TStopRequest& stopRequested = {});
// Sends the discovery request as scope says and fills IP, ReplyHex, Adapter, FoundBy and
// SharedBy of the entries from 1 on; gives their number, with the adapters and targets that
// failed in outcome. A stop request ends the collection of the replies.
int DiscoverDevices(TAdapterPorts& ports, TDeviceTable& table, const TSearchScope& scope,
                    TSearchOutcome& outcome, const TStopRequest& stopRequested = {});
// The MAC of the device at ip, as the search asks it: the discovery request sent to that address
// through the routing table, and its reply from there. Empty when none came within waitMs, for a
// text that is no address, and where nothing can be sent.
QByteArray AskMACAt(const QString& ip, int waitMs);
// The type and version query of entries 1 to count, all at once.
void Nacti_Typ_a_verzi(TAdapterPorts& ports, TDeviceTable& table, int count,
                       const TTypeNames& typeNames);
// The description query of entries 1 to count, all at once; needs their Firmware.
void ZjistiPopis(TAdapterPorts& ports, TDeviceTable& table, int count);
