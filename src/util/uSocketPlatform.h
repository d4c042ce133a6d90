#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>

// The socket calls that Qt does not offer, one implementation per platform.
namespace SocketPlatform {

// Permits or forbids sending to a broadcast address on the socket; false when the system refuses.
bool SetBroadcastPermission(qintptr socket, bool permitted);
// Makes every IPv4 datagram of the socket leave by the interface of that index, also one to an
// address that no route leads to through it; false when the system refuses.
bool SetOutgoingInterface(qintptr socket, int interfaceIndex);
// Waits at most timeout ms until one of the sockets has something to read. Gives for each
// socket whether it has (none has after a time-out); nothing when the wait failed.
std::optional<QList<bool>> WaitReadable(const QList<qintptr>& sockets, int timeout);
// Makes each read on the socket wait up to waitMs for a datagram; false where reads go on returning
// at once.
bool MakeReadsWait(qintptr socket, int waitMs);
// Reads one datagram of the socket into data, waiting up to waitMs for it to come, in one call
// to the system where a wait and a read would take two: a socket kept non-blocking for Qt's
// notifier is still read this way. Gives the datagram's length (one longer than maxSize is cut)
// and its sender, or -1 when none came in time or the read failed.
qint64 ReceiveWithin(qintptr socket, int waitMs, char* data, qint64 maxSize, QHostAddress* from,
                     quint16* fromPort);
// The system's error number of this thread's last failed socket call.
int LastSocketError();
// 0 when the system can list the network adapters, otherwise its error number for why not:
// Qt then lists no interface at all, as if the computer had none.
int AdapterListError();

} // namespace SocketPlatform
