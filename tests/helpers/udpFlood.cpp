// A host that floods a range of UDP ports with datagrams of random lengths and stops by itself:
//   udpFlood ADDRESS FIRSTPORT LASTPORT DURATION_MS SEED
// Every 2 ms each port gets one datagram: random bytes, or bytes shaped like a device's discovery
// or query reply (with the text "FLOOD" and a MAC of its own), so that a mix-up shows.
#include "support/RandomBytes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QThread>
#include <QUdpSocket>

#include <cstdio>

namespace {

// A reply of the given code and length with "FLOOD" where descriptions stand.
QByteArray ShapedReply(QRandomGenerator& random, quint8 code, int size)
{
    QByteArray bytes(size, '\0');
    bytes[3] = char(code);
    if (size == 30) {
        bytes.replace(24, 6, QByteArray::fromHex("0E0F0F0F0F0F"));
        return bytes;
    }
    bytes.replace(4, 5, "FLOOD");
    bytes.replace(36, 5, "FLOOD");
    bytes.replace(82, 5, RandomBytes(5, random));
    return bytes;
}

QByteArray FloodDatagram(QRandomGenerator& random)
{
    switch (random.bounded(4)) {
    case 0:
        return ShapedReply(random, 0xF7, 30);
    case 1:
        return ShapedReply(random, 0xE5, 130);
    case 2:
        return ShapedReply(random, 0xE7, 130);
    default:
        return RandomBytes(1 + int(random.bounded(1472)), random);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 6) {
        std::fprintf(stderr, "usage: udpFlood ADDRESS FIRSTPORT LASTPORT DURATION_MS SEED\n");
        return 2;
    }
    const QHostAddress target(arguments.at(1));
    const quint16 first = quint16(arguments.at(2).toUInt());
    const quint16 last = quint16(arguments.at(3).toUInt());
    const qint64 durationMs = arguments.at(4).toLongLong();
    QRandomGenerator random(arguments.at(5).toUInt());

    QUdpSocket socket;
    if (!socket.bind(QHostAddress::AnyIPv4, 0)) {
        std::fprintf(stderr, "cannot bind: %s\n", qPrintable(socket.errorString()));
        return 1;
    }
    std::puts("flooding");
    std::fflush(stdout);
    QElapsedTimer clock;
    clock.start();
    qint64 sent = 0;
    while (clock.elapsed() < durationMs) {
        for (quint32 port = first; port <= last; ++port) {
            if (socket.writeDatagram(FloodDatagram(random), target, quint16(port)) > 0)
                ++sent;
        }
        QThread::msleep(2);
    }
    std::printf("%lld datagrams\n", sent);
    return 0;
}
