// The socket calls of each platform that Qt does not offer, over loopback only.
#include "util/uSocketPlatform.h"

#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <thread>

class tst_SocketPlatform : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void receiveWithin_data();
    void receiveWithin();
    void nothingLostAfterAnEmptyWait();

private:
    void Send(const QByteArray& datagram);

    std::unique_ptr<QUdpSocket> m_receiver;
    std::unique_ptr<QUdpSocket> m_sender;
};

void tst_SocketPlatform::init()
{
    m_receiver = std::make_unique<QUdpSocket>();
    m_sender = std::make_unique<QUdpSocket>();
    QVERIFY(m_receiver->bind(QHostAddress::LocalHost, 0));
    QVERIFY(m_sender->bind(QHostAddress::LocalHost, 0));
}

void tst_SocketPlatform::cleanup()
{
    m_receiver.reset();
    m_sender.reset();
}

void tst_SocketPlatform::Send(const QByteArray& datagram)
{
    QCOMPARE(m_sender->writeDatagram(datagram, QHostAddress::LocalHost, m_receiver->localPort()),
             datagram.size());
}

void tst_SocketPlatform::receiveWithin_data()
{
    QTest::addColumn<int>("sendAfterMs"); // -1: nothing is sent
    QTest::addColumn<int>("waitMs");
    QTest::addRow("already there") << 0 << 10;
    QTest::addRow("comes during the wait") << 100 << 5000;
    QTest::addRow("none comes") << -1 << 50;
}

void tst_SocketPlatform::receiveWithin()
{
    QFETCH(int, sendAfterMs);
    QFETCH(int, waitMs);
    const QByteArray datagram("\0\4\0\7", 4);
    if (sendAfterMs == 0) {
        Send(datagram);
        // Over loopback the datagram is there once the receiver's socket reports it.
        QVERIFY(m_receiver->waitForReadyRead(5000));
    }
    std::thread later;
    quint16 senderPort = m_sender->localPort();
    if (sendAfterMs > 0) {
        // From a socket of that thread's own, while this one waits.
        later = std::thread([this, sendAfterMs, datagram, &senderPort] {
            QUdpSocket sender;
            sender.bind(QHostAddress::LocalHost, 0);
            senderPort = sender.localPort();
            std::this_thread::sleep_for(std::chrono::milliseconds(sendAfterMs));
            sender.writeDatagram(datagram, QHostAddress::LocalHost, m_receiver->localPort());
        });
    }
    char buffer[16];
    QHostAddress from;
    quint16 fromPort = 0;
    const qint64 length = SocketPlatform::ReceiveWithin(m_receiver->socketDescriptor(), waitMs,
                                                        buffer, sizeof buffer, &from, &fromPort);
    if (later.joinable())
        later.join();
    if (sendAfterMs < 0) {
        QCOMPARE(length, -1);
        return;
    }
    QCOMPARE(QByteArray(buffer, int(qMax<qint64>(length, 0))), datagram);
    QCOMPARE(from, QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(fromPort, senderPort);
}

// A wait that ended empty gives the socket back as it was: the next datagram is neither taken
// by the abandoned receive nor kept from the socket's notifier, which the TFTP client relies on
// to go on after a slow answer.
void tst_SocketPlatform::nothingLostAfterAnEmptyWait()
{
    QSignalSpy announced(m_receiver.get(), &QUdpSocket::readyRead);
    char buffer[16];
    QHostAddress from;
    quint16 fromPort = 0;
    QCOMPARE(SocketPlatform::ReceiveWithin(m_receiver->socketDescriptor(), 20, buffer,
                                           sizeof buffer, &from, &fromPort),
             -1);
    Send("late");
    QTRY_COMPARE_WITH_TIMEOUT(announced.count(), 1, 5000);
    QCOMPARE(m_receiver->readDatagram(buffer, sizeof buffer), 4);
    QCOMPARE(QByteArray(buffer, 4), QByteArray("late"));
}

QTEST_GUILESS_MAIN(tst_SocketPlatform)
#include "tst_socketplatform.moc"
