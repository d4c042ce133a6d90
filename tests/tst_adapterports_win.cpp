// The sockets of the adapters where the system reports ICMP errors on unconnected UDP sockets
// (Windows, and Wine after it): a "port unreachable" wakes the wait without a datagram, and the
// reply that follows within the time-out must still be taken. On loopback, which needs no bed.
#include "device/uAdapterPorts.h"
#include "util/uSocketPlatform.h"

#include <QTest>
#include <QUdpSocket>

#include <thread>

namespace {

const QByteArray Request("\0\0\0\xF6", 4);
const QByteArray Reply("late reply");
const int ReplyDelayMs = 300;

// A port of loopback on which nothing listens.
quint16 ClosedPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    return socket.localPort();
}

// Whether a "port unreachable" wakes a wait on an unconnected UDP socket here at all.
bool ReportsPortUnreachable()
{
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    socket.writeDatagram(Request, QHostAddress::LocalHost, ClosedPort());
    const std::optional<QList<bool>> readable =
        SocketPlatform::WaitReadable({socket.socketDescriptor()}, ReplyDelayMs);
    return readable && readable->first();
}

} // namespace

class tst_AdapterPortsWin : public QObject
{
    Q_OBJECT

private slots:
    void replyAfterPortUnreachable();
};

void tst_AdapterPortsWin::replyAfterPortUnreachable()
{
    if (!ReportsPortUnreachable())
        QSKIP("this system does not report a \"port unreachable\" to an unconnected UDP socket "
              "(Wine 8 does not), so nothing wakes the wait without a datagram");
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    const quint16 peerPort = peer.localPort();
    const quint16 closed = ClosedPort();
    TAdapterPorts ports({{QStringLiteral("loopback"), QHostAddress::LocalHost, 8, 0}});
    ports.Send(0, Request, QStringLiteral("127.0.0.1"), peerPort);
    QVERIFY(peer.waitForReadyRead(2000));
    QHostAddress client;
    quint16 clientPort = 0;
    QByteArray request(64, '\0');
    request.truncate(peer.readDatagram(request.data(), request.size(), &client, &clientPort));
    QCOMPARE(request, Request);

    // The error report of this one reaches the socket first; the peer answers later.
    ports.Send(0, Request, QStringLiteral("127.0.0.1"), closed);
    std::thread answer([client, clientPort] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ReplyDelayMs));
        QUdpSocket sender;
        sender.writeDatagram(Reply, client, clientPort);
    });
    std::optional<TAdapterDatagram> received;
    try {
        received = ports.Receive(3 * ReplyDelayMs);
    } catch (...) {
        answer.join();
        throw;
    }
    answer.join();
    QVERIFY2(received, "the wait gave up after a wake without a datagram");
    QCOMPARE(received->Data, Reply);
    QCOMPARE(received->PeerIP, QStringLiteral("127.0.0.1"));
}

QTEST_APPLESS_MAIN(tst_AdapterPortsWin)
#include "tst_adapterports_win.moc"
