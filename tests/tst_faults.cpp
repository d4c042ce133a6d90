#include "pipeline/uTftpClient.h"
#include "support/NetIsolation.h"
#include "support/RandomBytes.h"
#include "support/TBedTftpServers.h"
#include "support/TDeviceBed.h"
#include "support/TNftCounters.h"
#include "support/TestNetns.h"
#include "util/uWaits.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

namespace {

constexpr int BlockSize = 512;

QByteArray Be16(quint16 value)
{
    QByteArray bytes;
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
    return bytes;
}

// How often an acknowledgement is lost, sent twice or held back (up to maxDelayMs).
struct TAckFaults
{
    double drop = 0;
    double duplicate = 0;
    double delay = 0;
    int maxDelayMs = 0;
};

// A TFTP server of the test's own that keeps what it is sent, as a real one does (each block
// once, a repeated block acknowledged again), and mistreats its acknowledgements at random.
class TLossyServer : public QObject
{
public:
    TLossyServer(const TAckFaults& faults, quint32 seed) : m_faults(faults), m_random(seed)
    {
        m_listener.bind(QHostAddress::LocalHost, 0);
        connect(&m_listener, &QUdpSocket::readyRead, this, [this] {
            const QNetworkDatagram request = m_listener.receiveDatagram();
            m_packets.append(0);
            if (m_clientPort != 0)
                return Lose(0); // a repeated write request: the transfer port already answered it
            m_client = request.senderAddress();
            m_clientPort = quint16(request.senderPort());
            m_transfer.bind(QHostAddress::LocalHost, 0);
            Acknowledge(0);
        });
        connect(&m_transfer, &QUdpSocket::readyRead, this, &TLossyServer::OnData);
    }
    quint16 Port() const { return m_listener.localPort(); }
    const QByteArray& Received() const { return m_received; }
    // The blocks the client sent, in order, 0 for each write request.
    const QList<quint16>& Packets() const { return m_packets; }
    // The places in Packets whose acknowledgement was lost while none of the same block had gone
    // out before: the client learnt nothing from them, so it must send the block again.
    const QList<int>& Unanswered() const { return m_unanswered; }

private:
    void OnData()
    {
        while (m_transfer.hasPendingDatagrams()) {
            const QByteArray packet = m_transfer.receiveDatagram().data();
            if (packet.size() < 4 || packet.at(1) != 3)
                continue;
            const quint16 block = quint16(quint8(packet.at(2)) << 8 | quint8(packet.at(3)));
            m_packets.append(block);
            if (block == m_expected) {
                m_received += packet.mid(4);
                ++m_expected;
            }
            if (block < m_expected)
                Acknowledge(block);
        }
    }
    void Acknowledge(quint16 block)
    {
        const QByteArray ack = Be16(4) + Be16(block);
        const double roll = m_random.generateDouble();
        if (roll < m_faults.drop)
            return Lose(block);
        m_acked.insert(block);
        if (roll < m_faults.drop + m_faults.duplicate) {
            Send(ack);
            Send(ack);
        } else if (roll < m_faults.drop + m_faults.duplicate + m_faults.delay) {
            QTimer::singleShot(int(m_random.bounded(m_faults.maxDelayMs + 1)), this,
                               [this, ack] { Send(ack); });
        } else {
            Send(ack);
        }
    }
    void Lose(quint16 block)
    {
        if (!m_acked.contains(block))
            m_unanswered.append(int(m_packets.size()) - 1);
    }
    void Send(const QByteArray& packet)
    {
        m_transfer.writeDatagram(packet, m_client, m_clientPort);
    }

    TAckFaults m_faults;
    QRandomGenerator m_random;
    QUdpSocket m_listener;
    QUdpSocket m_transfer;
    QHostAddress m_client;
    quint16 m_clientPort = 0;
    quint16 m_expected = 1;
    QByteArray m_received;
    QList<quint16> m_packets;
    QList<int> m_unanswered;
    QSet<quint16> m_acked;
};

} // namespace

Q_DECLARE_METATYPE(TAckFaults)

// The pipeline's peers when they misbehave: a TFTP server that loses, repeats or delays its
// acknowledgements, and a device that answers ICMP echo only now and then.
class tst_Faults : public QObject
{
    Q_OBJECT

private slots:
    void lossyTftpServer_data();
    void lossyTftpServer();
    void lossyLink_data();
    void lossyLink();
    void echoNowAndThen();
};

void tst_Faults::lossyTftpServer_data()
{
    QTest::addColumn<TAckFaults>("faults");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("mustLand"); // false: it may also fail, with the line that says why
    QTest::addRow("half the acknowledgements twice") << TAckFaults{0, 0.5, 0, 0} << 1u << true;
    QTest::addRow("a third held back, some beyond the time-out")
        << TAckFaults{0, 0, 0.33, 400} << 2u << true;
    QTest::addRow("a fifth lost") << TAckFaults{0.2, 0, 0, 0} << 3u << true;
    QTest::addRow("lost, repeated and held back together")
        << TAckFaults{0.1, 0.2, 0.2, 400} << 4u << true;
    QTest::addRow("most lost") << TAckFaults{0.7, 0, 0, 0} << 5u << false;
}

void tst_Faults::lossyTftpServer()
{
    QFETCH(TAckFaults, faults);
    QFETCH(quint32, seed);
    QFETCH(bool, mustLand);
    TTftpTimeouts timeouts;
    timeouts.GiveUpMs = 2000;
    const int size = 40 * BlockSize + 100;
    const int packets = 42; // the write request and 41 blocks
    QRandomGenerator random(seed);
    const QByteArray data = RandomBytes(size, random);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("site.cob"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(data);
    out.close();

    TLossyServer server(faults, seed);
    TTftpClient client;
    client.SetTimeouts(timeouts);
    QSignalSpy finished(&client, &TTftpClient::Finished);
    QSignalSpy lines(&client, &TTftpClient::Line);
    client.Put(QStringLiteral("127.0.0.1"), file, QStringLiteral("WEB1"), server.Port());

    // No packet goes unanswered for longer than the client gives it.
    QVERIFY(finished.wait(packets * timeouts.GiveUpMs + 5000));
    // A lost acknowledgement is answered by the same block again, unless the client gave up.
    const QList<quint16>& sent = server.Packets();
    for (const int lost : server.Unanswered()) {
        const quint16 block = sent.at(lost);
        const int next = lost + 1 < sent.size() ? sent.at(lost + 1) : -1;
        QVERIFY2(next == block || next < 0,
                 qPrintable(QStringLiteral("block %1 sent %2 times; after its lost acknowledgement "
                                           "came %3")
                                .arg(block)
                                .arg(sent.count(block))
                                .arg(next)));
    }
    // Every copy of a packet beyond its first followed a time-out: no repeated acknowledgement
    // made the client send anything twice.
    QCOMPARE(sent.size(), QSet<quint16>(sent.begin(), sent.end()).size() + client.SentAgain());
    QVERIFY2(faults.drop == 0 || !server.Unanswered().isEmpty(), "no acknowledgement was lost");
    const QString line = lines.at(0).at(0).toString();
    if (finished.at(0).at(0).toBool()) {
        QVERIFY2(line.startsWith(QStringLiteral("Transfer successful: %1 bytes").arg(size)),
                 qPrintable(line));
        QCOMPARE(server.Received(), data);
    } else {
        QVERIFY2(!mustLand, qPrintable(line));
        QVERIFY2(line.startsWith(QLatin1String("No acknowledgement from 127.0.0.1 for block ")) ||
                     line == QLatin1String("No answer from 127.0.0.1"),
                 qPrintable(line));
    }
}

void tst_Faults::lossyLink_data()
{
    QTest::addColumn<int>("lossPercent");
    QTest::addColumn<bool>("held");
    QTest::addRow("1 MB at 10 %% loss each way lands byte for byte") << 10 << false;
    QTest::addRow("a server held half way answers late and twice: only the timer sends again")
        << 0 << true;
}

// tftpd-hpa on a simulated device across the bed's bridge, which drops datagrams or not, while
// the server's transfer may be held for a while half way.
void tst_Faults::lossyLink()
{
    QFETCH(int, lossPercent);
    QFETCH(bool, held);
    REQUIRE_ISOLATED_NETWORK();
    SKIP_WITHOUT_TFTPD();
    TDeviceBed bed;
    QVERIFY(bed.start({TSimDevice()}));
    TBedTftpServers servers;
    const QString serving = servers.Start(bed, 0);
    QVERIFY2(serving.isEmpty(), qPrintable(serving));
    // The write requests and data blocks that leave the client, lost on the way or not.
    TNftCounters sent;
    QVERIFY2(sent.Start(QString(), QStringLiteral("output"),
                        {QStringLiteral("meta l4proto udp @th,64,16 { 2, 3 } counter")}),
             qPrintable(sent.Problem()));
    QVERIFY2(bed.setLoss(lossPercent), qPrintable(bed.error()));
    const int size = 1024 * 1024;
    const int packets = size / BlockSize + 2; // the write request, the blocks, the empty last one
    const QByteArray data = RandomBytes(size);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("site.cob"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(data) == size);
    out.close();
    TTftpClient client;
    if (held) {
        connect(&client, &TTftpClient::Progress, this, [&](qint64 done) {
            if (done != size / 2)
                return;
            QVERIFY(servers.HoldTransfers(0, true));
            QTimer::singleShot(500, this, [&] { servers.HoldTransfers(0, false); });
        });
    }
    QSignalSpy finished(&client, &TTftpClient::Finished);
    QSignalSpy lines(&client, &TTftpClient::Line);

    client.Put(bed.device(0).ip, file, QStringLiteral("WEB1"));

    QVERIFY(finished.wait(60000));
    QFile landed(servers.Served(0) + QStringLiteral("/WEB1"));
    QVERIFY(landed.open(QIODevice::ReadOnly));
    QVERIFY(landed.readAll() == data);
    // The server acknowledges its last block twice at most: when both are lost, the client
    // cannot know that the file landed, and says which block went unacknowledged.
    const QString line = lines.at(0).at(0).toString();
    QVERIFY2(finished.at(0).at(0).toBool() ||
                 line == QStringLiteral("No acknowledgement from %1 for block %2")
                             .arg(bed.device(0).ip)
                             .arg(packets - 1),
             qPrintable(line));
    QVERIFY2(client.SentAgain() > 0, "nothing was sent again: no datagram was lost or held");
    // Every copy beyond the first followed a time-out; none answered a repeated acknowledgement.
    QCOMPARE(sent.Counts(), QList<int>{packets + client.SentAgain()});
}

// The restart wait against a device whose echo answers come and go: the first answer ends it.
void tst_Faults::echoNowAndThen()
{
    REQUIRE_ISOLATED_NETWORK();
    TTestNetns device(QStringLiteral("echo"));
    QVERIFY2(device.Problem().isEmpty(), qPrintable(device.Problem()));
    QVERIFY2(device.Exec(QStringLiteral("sysctl -qw net.ipv4.icmp_echo_ignore_all=1")),
             qPrintable(device.Problem()));
    // Silent for 0.7 s, then answering for 0.15 s, over and over.
    QProcess* flicker = device.Start(
        {"sh", "-c",
         "while :; do sleep 0.7; sysctl -qw net.ipv4.icmp_echo_ignore_all=0; sleep 0.15; "
         "sysctl -qw net.ipv4.icmp_echo_ignore_all=1; done"});
    QVERIFY(flicker->waitForStarted());
    QVERIFY(device.Enter());

    int attempts = 0;
    TPingWaitOptions options;
    options.ReplyTimeoutMs = 100;
    options.PauseMs = 100;
    options.OnAttempt = [&](int attempt) { attempts = attempt; };
    QString error;
    const int result = WaitForPingReply(QStringLiteral("127.0.0.1"), 30, options, &error);
    device.Leave();

    QVERIFY2(result == 0, qPrintable(QStringLiteral("result %1 %2").arg(result).arg(error)));
    QVERIFY2(attempts > 1, "answered before the device fell silent");
    QVERIFY(attempts <= 31);
}

QTEST_GUILESS_MAIN(tst_Faults)
#include "tst_faults.moc"
