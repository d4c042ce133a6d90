#pragma once

#include <QString>

// The socket calls that Qt does not offer, one implementation per platform.
namespace SocketPlatform {

// Permits or forbids sending to a broadcast address on the socket; false when the system refuses.
bool SetBroadcastPermission(qintptr socket, bool permitted);
// Makes each read on the socket wait up to waitMs for a datagram; false where reads go on returning
// at once.
bool MakeReadsWait(qintptr socket, int waitMs);
// The system's error number of this thread's last failed socket call.
int LastSocketError();

} // namespace SocketPlatform
