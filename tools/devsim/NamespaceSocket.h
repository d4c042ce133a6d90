#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUdpSocket>

// A UDP socket bound to address:port and shared with other sockets on the same port, opened
// inside the network namespace netns (a name under /run/netns), or in the caller's when netns is
// empty; its datagrams carry their destination address. The socket stays in that namespace, while
// the calling thread returns to its own. Returns nullptr and sets error on failure.
QUdpSocket* OpenUdpSocket(const QString& netns, const QHostAddress& address, quint16 port,
                          QObject* parent, QString* error);

// A raw socket that sees every frame reaching the link inside netns, non-blocking; its descriptor,
// or -1 with error set.
int OpenLinkCapture(const QString& netns, const QString& link, QString* error);
// Every frame waiting on such a socket.
QList<QByteArray> ReadFrames(int capture);
