/*
 * Tests the UDP transport over loopback, with a second socket in the role of the device. The port
 * under test opens its socket on first use, so most tests begin with a Send: it opens the socket,
 * and when the peer receives it, the peer learns the local port that answers must go to. That
 * makes Send, PeerReceive, Reply and then Receive the usual order. Broadcast tests also read the
 * socket's own option from the system, to see that the permission does not outlast the broadcast.
 */
#include "device/uDeviceComm.h"
#include "util/uErrors.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTest>
#include <QUdpSocket>

#include <functional>
#include <memory>

#ifdef Q_OS_WIN
#include <winsock2.h>
using socklen_t = int;
// The number the platform's socket call reports for a send without permission. It becomes part of
// the expected error text, so it has to be the native code.
constexpr int PermissionDenied = WSAEACCES;
#else
#include <cerrno>
#include <sys/socket.h>
constexpr int PermissionDenied = EACCES;
#endif

namespace {

const QString Loopback = QStringLiteral("127.0.0.1");
// Loopback's own broadcast address: sending there needs the broadcast permission.
const QString LoopbackBroadcast = QStringLiteral("127.255.255.255");
// A send to a broadcast address without the permission, in the platform's own error number.
const QString BroadcastRefused = QStringLiteral("Socket Error # %1\r\n").arg(PermissionDenied);

// The socket's broadcast permission as the system holds it.
bool BroadcastPermitted(qintptr socket)
{
    // Starts as nonzero, so a value that the call did not fill in counts as permitted.
    int value = -1;
    socklen_t length = sizeof value;
    // The decltype picks the platform's socket type without calling socket: SOCKET on Windows, int
    // elsewhere. A failing query answers true, because the tests mostly assert that the permission
    // is off, and a closed socket must not pass for that.
    if (::getsockopt(decltype(::socket(0, 0, 0))(socket), SOL_SOCKET, SO_BROADCAST,
                     reinterpret_cast<char*>(&value), &length) != 0)
        return true;
    return value != 0;
}

// Runs the operation and gives back the text of its error, or an empty string if it threw nothing.
// Other exception types pass through and fail the test.
QString ErrorOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const EDovrelError& error) {
        return error.text();
    }
    return QString();
}

} // namespace

// A device stand-in on loopback: a socket that the TXPort sends to and that answers it.
class tst_XPort : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void defaults();
    void sendReachesHostAndPort();
    void replyWithSender_data();
    void replyWithSender();
    void queuedDatagramsOldestFirst();
    void timeOutGivesEmpty_data();
    void timeOutGivesEmpty();
    void closeDropsWhatArrived();
    void zeroLengthDatagram();
    void largeDatagramCut();
    void sendErrors_data();
    void sendErrors();
    void broadcastPermittedOnlyWhileBroadcasting();
    void broadcastPermissionOffAfterFailure();

private:
    // Sends from the peer to the TXPort's local port (which its first Send opened).
    void Reply(const QByteArray& data);
    QByteArray PeerReceive();

    std::unique_ptr<TXPort> m_port;
    std::unique_ptr<QUdpSocket> m_peer;
    QHostAddress m_portAddress;
    // Stays 0 until PeerReceive has taken a datagram; Reply refuses to send before that.
    quint16 m_portPort = 0;
};

void tst_XPort::init()
{
    m_port = std::make_unique<TXPort>();
    m_peer = std::make_unique<QUdpSocket>();
    QVERIFY(m_peer->bind(QHostAddress::AnyIPv4, 0));
    m_port->Host = Loopback;
    m_port->Port = m_peer->localPort();
}

void tst_XPort::cleanup()
{
    m_port.reset();
    m_peer.reset();
}

QByteArray tst_XPort::PeerReceive()
{
    // A datagram may be waiting already, in which case no new signal would come. The text
    // "(nothing)" keeps a timeout apart from an empty datagram.
    if (!m_peer->hasPendingDatagrams() && !m_peer->waitForReadyRead(5000))
        return QByteArray("(nothing)");
    const QNetworkDatagram datagram = m_peer->receiveDatagram();
    m_portAddress = datagram.senderAddress();
    m_portPort = quint16(datagram.senderPort());
    return datagram.data();
}

void tst_XPort::Reply(const QByteArray& data)
{
    QVERIFY(m_portPort != 0);
    QCOMPARE(m_peer->writeDatagram(data, QHostAddress(Loopback), m_portPort), qint64(data.size()));
}

void tst_XPort::defaults()
{
    const TXPort port;
    QCOMPARE(port.Port, quint16(30718));
    QCOMPARE(port.ReceiveTimeout, 3000);
    QVERIFY(port.Host.isEmpty());
    QCOMPARE(port.BroadcastAddress, QStringLiteral("255.255.255.255"));
    // Constructing a port opens no socket; -1 stands for none.
    QCOMPARE(port.SocketDescriptor(), qintptr(-1));
}

void tst_XPort::sendReachesHostAndPort()
{
    // The leading zero bytes show that the data is sent by its length and not cut at the first
    // zero.
    m_port->Send(QByteArray::fromHex("000000F6"));
    QCOMPARE(PeerReceive(), QByteArray::fromHex("000000F6"));
    // A second send leaves from the same local port, where the replies come back.
    const quint16 firstPort = m_portPort;
    m_port->Send(QByteArray::fromHex("000000E4"));
    QCOMPARE(PeerReceive(), QByteArray::fromHex("000000E4"));
    QCOMPARE(m_portPort, firstPort);
}

void tst_XPort::replyWithSender_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addRow("one byte") << QByteArray(1, '\x01');
    QTest::addRow("130 bytes with zeros") << QByteArray(130, '\0');
}

void tst_XPort::replyWithSender()
{
    QFETCH(QByteArray, reply);
    m_port->Send("x");
    PeerReceive();
    Reply(reply);
    QString peerIP;
    quint16 peerPort = 0;
    QCOMPARE(m_port->ReceiveFrom(peerIP, peerPort, 2000), reply);
    QCOMPARE(peerIP, Loopback);
    QCOMPARE(peerPort, m_peer->localPort());
}

void tst_XPort::queuedDatagramsOldestFirst()
{
    m_port->Send("x");
    PeerReceive();
    Reply("first");
    Reply("second");
    QCOMPARE(m_port->Receive(2000), QByteArray("first"));
    QCOMPARE(m_port->Receive(2000), QByteArray("second"));
    // Both datagrams have been taken singly, so the third call runs out of time and gives an empty
    // result.
    QCOMPARE(m_port->Receive(50), QByteArray());
}

void tst_XPort::timeOutGivesEmpty_data()
{
    QTest::addColumn<bool>("beforeFirstSend");
    QTest::addRow("socket opened by the receive") << true;
    QTest::addRow("socket opened by a send") << false;
}

void tst_XPort::timeOutGivesEmpty()
{
    QFETCH(bool, beforeFirstSend);
    if (!beforeFirstSend)
        m_port->Send("x");
    QCOMPARE(m_port->Receive(100), QByteArray());
    // Old values in both outputs, to show that a timeout clears them and does not just leave them
    // alone.
    QString peerIP = QStringLiteral("stale");
    quint16 peerPort = 7;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(m_port->ReceiveFrom(peerIP, peerPort, 100), QByteArray());
    // A little under the 100 ms asked for, to allow for coarse system timers, yet enough to catch
    // a call that returns at once.
    QVERIFY(timer.elapsed() >= 90);
    QCOMPARE(peerIP, QString());
    QCOMPARE(peerPort, quint16(0));
}

void tst_XPort::closeDropsWhatArrived()
{
    m_port->Send("x");
    PeerReceive();
    const quint16 oldPort = m_portPort;
    Reply("late");
    m_port->Close();
    QCOMPARE(m_port->SocketDescriptor(), qintptr(-1));
    m_port->Send("y");
    PeerReceive();
    // Another local port shows that the second Send opened a new socket; "late" was sent to the
    // old one and must not turn up.
    QVERIFY(m_portPort != oldPort);
    QCOMPARE(m_port->Receive(100), QByteArray());
}

void tst_XPort::zeroLengthDatagram()
{
    m_port->Send("x");
    PeerReceive();
    Reply(QByteArray());
    Reply("after");
    QString peerIP = QStringLiteral("stale");
    quint16 peerPort = 7;
    // An empty result already means a timeout, so a datagram without data is reported as an error.
    // It is still taken from the queue: the next call gets "after", and both outputs are cleared
    // although the call threw.
    QCOMPARE(ErrorOf([&] { m_port->ReceiveFrom(peerIP, peerPort, 2000); }),
             QStringLiteral("UDP Receive Error = 0."));
    QCOMPARE(peerIP, QString());
    QCOMPARE(peerPort, quint16(0));
    QCOMPARE(m_port->Receive(2000), QByteArray("after"));
}

void tst_XPort::largeDatagramCut()
{
#ifdef Q_OS_WIN
    QProcess probe;
    probe.start(QStringLiteral(CUT_DATAGRAM), QStringList());
    QVERIFY(probe.waitForFinished(10000));
    const QByteArray reported = probe.readAllStandardOutput().trimmed();
    // On such a system the cut size cannot be known, so the test is skipped there and not failed.
    if (reported.endsWith(" bytes=0"))
        QSKIP(
            qPrintable(QStringLiteral("this system's WSARecvFrom gives no size for a cut datagram "
                                      "(Wine does so; cutDatagram printed \"%1\")")
                           .arg(QString::fromLatin1(reported))));
#endif
    m_port->Send("x");
    PeerReceive();
    // 9000 bytes are sent and 8192 come back: the rest is dropped without an error.
    Reply(QByteArray(9000, 'a'));
    QCOMPARE(m_port->Receive(2000), QByteArray(8192, 'a'));
}

void tst_XPort::sendErrors_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("error");
    // 70000 bytes are more than the 65535 that UDP's 16-bit length field can state.
    QTest::addRow("too large for the network")
        << Loopback << 70000 << QStringLiteral("Package Size Too Big.");
    QTest::addRow("broadcast address by Send")
        << LoopbackBroadcast << 4 << BroadcastRefused + qt_error_string(PermissionDenied);
}

void tst_XPort::sendErrors()
{
    QFETCH(QString, host);
    QFETCH(int, size);
    QFETCH(QString, error);
    m_port->Host = host;
    QCOMPARE(ErrorOf([&] { m_port->Send(QByteArray(size, 'a')); }), error);
}

void tst_XPort::broadcastPermittedOnlyWhileBroadcasting()
{
    m_port->BroadcastAddress = LoopbackBroadcast;
    // Opens the socket without sending anything, so that the permission can be read before the
    // first broadcast.
    QCOMPARE(m_port->Receive(1), QByteArray());
    QVERIFY(!BroadcastPermitted(m_port->SocketDescriptor()));
    m_port->Broadcast(QByteArray::fromHex("000000F6"), m_peer->localPort());
    QCOMPARE(PeerReceive(), QByteArray::fromHex("000000F6"));
    QVERIFY(!BroadcastPermitted(m_port->SocketDescriptor()));
    // The same address by Send is refused, so the permission was there for Broadcast alone.
    m_port->Host = LoopbackBroadcast;
    // Only the start is compared, as the system's own description of the error follows it.
    QVERIFY(ErrorOf([&] { m_port->Send("x"); }).startsWith(BroadcastRefused));
}

void tst_XPort::broadcastPermissionOffAfterFailure()
{
    m_port->BroadcastAddress = LoopbackBroadcast;
    // The broadcast fails by an exception, and the permission must be taken back on that way out
    // too. The socket has to stay open as well, since BroadcastPermitted answers true for a closed
    // one.
    QCOMPARE(ErrorOf([&] { m_port->Broadcast(QByteArray(70000, 'a'), m_peer->localPort()); }),
             QStringLiteral("Package Size Too Big."));
    QVERIFY(!BroadcastPermitted(m_port->SocketDescriptor()));
}

// Needs no display: this main function makes only a QCoreApplication.
QTEST_GUILESS_MAIN(tst_XPort)
#include "tst_xport.moc"
