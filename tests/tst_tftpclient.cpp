#include "pipeline/uTftpClient.h"

#include "support/NetIsolation.h"
#include "support/RandomBytes.h"
#include "support/TestNetns.h"

#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const QString ServerIp = QStringLiteral("10.77.0.1");
// Another address of the servers' bridge, where no server listens.
const QString StrangerIp = QStringLiteral("10.77.0.3");
constexpr quint16 CreatingPort = 69;
constexpr quint16 RefusingPort = 1069;
constexpr quint16 SilentPort = 2069;
// A peer that never answers is given up soon.
constexpr TTftpTimeouts ShortTimeouts{200, 5, 3000, 600};
// Long enough that only a withheld acknowledgement times out, even on a busy machine.
constexpr TTftpTimeouts SteadyTimeouts{1000, 1000, 1000, 3000};
// An event in the life of a retransmission time-out: a round trip in ms, or a time-out.
constexpr double TimedOut = -1;

// Reads a 16-bit number in network byte order, so the bytes 0x01 0x02 give 258. The casts to
// quint8 keep a byte of 0x80 or more from being sign-extended into the high half. Both at and at +
// 1 must be valid indexes.
quint16 Be16(const QByteArray& bytes, int at)
{
    return quint16(quint8(bytes[at]) << 8 | quint8(bytes[at + 1]));
}

// Data, acknowledgement and error packets share this layout: two bytes of opcode, two bytes of
// block number or error code, then the rest. Packet(4, 1) gives 00 04 00 01, the acknowledgement
// of block 1.
QByteArray Packet(quint16 opcode, quint16 number, const QByteArray& rest = QByteArray())
{
    QByteArray packet;
    packet.append(char(opcode >> 8)).append(char(opcode & 0xFF));
    packet.append(char(number >> 8)).append(char(number & 0xFF));
    return packet + rest;
}

// What the faulty server does with one data block, given how often it has seen it.
enum class TAnswer
{
    Ack,
    AckTwice,
    Ignore,
    DiskFull,
    // Reads nothing for StallMs, as a device busy writing its flash, then answers all it got.
    Stall
};
constexpr int StallMs = 1500;
using TPolicy = std::function<TAnswer(quint16 block, int copy)>;

// A TFTP server of the test's own that misbehaves on purpose: it answers a write request from a
// port of its own, like a real one, and then treats each block as the policy says.
class TFaultyServer : public QObject
{
public:
    // Port() is valid as soon as the constructor returns, since the listener is bound here. The
    // transfer socket gets its port when a write request comes in.
    explicit TFaultyServer(TPolicy policy) : m_policy(std::move(policy))
    {
        // Port 0 lets the system pick a free port, which the cases pass on to Put.
        m_listener.bind(QHostAddress::LocalHost, 0);
        connect(&m_listener, &QUdpSocket::readyRead, this, [this] {
            const QNetworkDatagram request = m_listener.receiveDatagram();
            m_requests.append(request.data());
            m_client = request.senderAddress();
            m_clientPort = quint16(request.senderPort());
            m_transfer.bind(QHostAddress::LocalHost, 0);
            // Acknowledging block 0 accepts a write request. It leaves from m_transfer, not from
            // the port the request went to, so the client has to take the port for its data blocks
            // from this reply.
            Send(Packet(4, 0));
        });
        connect(&m_transfer, &QUdpSocket::readyRead, this, &TFaultyServer::OnData);
    }
    quint16 Port() const { return m_listener.localPort(); }
    const QList<quint16>& Received() const { return m_received; }
    // Every datagram that reached the server's port, write requests or not.
    const QList<QByteArray>& Requests() const { return m_requests; }
    // The last datagram on the transfer port, whatever its opcode. The abort cases find the
    // client's error packet here, since m_received lists data blocks alone. It is empty until
    // something arrives.
    QByteArray LastPacket() const { return m_last; }

private:
    void Send(const QByteArray& packet)
    {
        m_transfer.writeDatagram(packet, m_client, m_clientPort);
    }
    void OnData()
    {
        while (!m_stalled && m_transfer.hasPendingDatagrams()) {
            m_last = m_transfer.receiveDatagram().data();
            if (Be16(m_last, 0) != 3)
                continue;
            const quint16 block = Be16(m_last, 2);
            m_received.append(block);
            switch (m_policy(block, int(m_received.count(block)))) {
            case TAnswer::AckTwice:
                Send(Packet(4, block));
                Send(Packet(4, block));
                break;
            case TAnswer::Ack:
                Send(Packet(4, block));
                break;
            case TAnswer::DiskFull:
                Send(Packet(5, 3, QByteArrayLiteral("Disk full\0")));
                break;
            case TAnswer::Ignore:
                break;
            case TAnswer::Stall:
                m_stalled = true;
                QTimer::singleShot(StallMs, this, [this, block] {
                    m_stalled = false;
                    Send(Packet(4, block));
                    OnData();
                });
                break;
            }
        }
    }

    TPolicy m_policy;
    QUdpSocket m_listener;
    QUdpSocket m_transfer;
    QHostAddress m_client;
    quint16 m_clientPort = 0;
    QList<quint16> m_received;
    QList<QByteArray> m_requests;
    QByteArray m_last;
    bool m_stalled = false;
};

// Ends the test program with a message when its thread has for StallLimit neither turned its event
// loop nor moved a transfer on (Beat): a client that holds the thread without progress would
// otherwise hang the case until QTest's watchdog ends it minutes later, saying nothing of why.
class TStallGuard
{
public:
    static constexpr std::chrono::seconds StallLimit{15};

    TStallGuard()
    {
        // m_lastBeat starts at 0, which the watcher would read as a beat long past, so the first
        // real beat has to come before the thread starts.
        Beat();
        // The timer fires only while the test's thread turns its event loop, so a beat from here
        // proves that the loop is alive.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Beat(); });
        m_timer.start(100);
        m_watcher = std::thread([this] { Watch(); });
    }
    // m_done is set under the mutex so that the watcher cannot miss it between testing the flag
    // and going to sleep. The lock is released before the notification, so the woken thread can
    // take it at once. The join is required: destroying a joinable std::thread terminates the
    // program.
    ~TStallGuard()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_one();
        m_watcher.join();
    }
    TStallGuard(const TStallGuard&) = delete;
    TStallGuard& operator=(const TStallGuard&) = delete;

    // Called on the test's thread while Watch reads on its own; the atomic makes a lock
    // unnecessary.
    void Beat() { m_lastBeat = Clock::now().time_since_epoch().count(); }

private:
    using Clock = std::chrono::steady_clock;

    // Runs on the watcher's thread. wait_for returns false after 100 ms without m_done, which
    // leads to another look at the last beat, and true once the destructor has set the flag, which
    // ends the loop. A stall is therefore noticed about 0.1 s after the limit at the latest.
    void Watch()
    {
        std::unique_lock lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_done; })) {
            if (Clock::now() - Clock::time_point(Clock::duration(m_lastBeat.load())) > StallLimit)
                qFatal("the TFTP transfer stalled: for %lld s the thread has neither turned its "
                       "event loop nor moved the transfer on",
                       static_cast<long long>(StallLimit.count()));
        }
    }

    QTimer m_timer;
    // Ticks of the steady clock, so a change of the system's time is not mistaken for a stall.
    std::atomic<Clock::rep> m_lastBeat{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_watcher;
};

} // namespace

// Lets a QVariant hold the policy, which the data table of faultyServer needs to carry it as a
// column.
Q_DECLARE_METATYPE(TPolicy)

#define REQUIRE_TFTPD()                                                                            \
    do {                                                                                           \
        if (!m_tftpdProblem.isEmpty())                                                             \
            QSKIP(qPrintable(m_tftpdProblem));                                                     \
    } while (false)

// The test runs in a namespace of its own with a bridge holding the servers' address. tftpd-hpa
// listens there twice: creating files, and in an empty folder refusing every file; a third port
// has no server.
class tst_TftpClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void timeoutFollowsRoundTrips_data();
    void timeoutFollowsRoundTrips();
    void landsByteForByte_data();
    void landsByteForByte();
    void failsWithItsReason_data();
    void failsWithItsReason();
    void tooLargeIsRefusedBeforeSending();
    void strangersDoNotDisturb();
    void strangerCannotAnswerForTheServer();
    void faultyServer_data();
    void faultyServer();
    void progressMayTurnTheEventLoop();
    void abortTellsThePeer();
    void abortFromProgressEndsThere();

private:
    QString WriteLocal(const QByteArray& contents);
    void StartTftpd(const QStringList& options, quint16 port, const QString& folder);

    std::unique_ptr<TTestNetns> m_bed;
    // Empty when tftpd can be used; otherwise the reason REQUIRE_TFTPD gives for skipping a case.
    QString m_tftpdProblem;
    QTemporaryDir m_files;
    QString m_served;
    std::unique_ptr<TTftpClient> m_client;
    std::unique_ptr<TStallGuard> m_guard;
};

void tst_TftpClient::StartTftpd(const QStringList& options, quint16 port, const QString& folder)
{
    QProcess* tftpd = m_bed->Start(
        QStringList{QStringLiteral("/usr/sbin/in.tftpd"), QStringLiteral("--foreground"),
                    QStringLiteral("--secure"), QStringLiteral("--user"), QStringLiteral("root"),
                    QStringLiteral("--address"), QStringLiteral("%1:%2").arg(ServerIp).arg(port)} +
        options + QStringList{folder});
    QVERIFY2(tftpd->waitForStarted(), qPrintable(tftpd->errorString()));
}

void tst_TftpClient::initTestCase()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(m_files.isValid());
    m_served = m_files.filePath(QStringLiteral("served"));
    QVERIFY(QDir().mkpath(m_served));
    m_bed = std::make_unique<TTestNetns>(QStringLiteral("tftp"));
    // The chain stops at the first step that fails, and Problem then supplies the message. The
    // addresses and the link come before Enter, so the bridge is ready when the test moves in.
    QVERIFY2(m_bed->Exec(QStringLiteral("ip link add dvlbr0 type bridge")) &&
                 m_bed->Exec(QStringLiteral("ip addr add %1/24 dev dvlbr0").arg(ServerIp)) &&
                 m_bed->Exec(QStringLiteral("ip addr add %1/24 dev dvlbr0").arg(StrangerIp)) &&
                 m_bed->Exec(QStringLiteral("ip link set dvlbr0 up")) && m_bed->Enter(),
             qPrintable(m_bed->Problem()));
    REQUIRE_ISOLATED_NETWORK();
    // A missing server is not a failure here: the cases built on TFaultyServer can still run.
    m_tftpdProblem = TftpdProblem();
    if (!m_tftpdProblem.isEmpty())
        return;
    // With --create the server accepts names that do not exist yet. The second server lacks it,
    // which is why it answers "File not found".
    StartTftpd({QStringLiteral("--create")}, CreatingPort, m_served);
    const QString empty = m_files.filePath(QStringLiteral("empty"));
    QVERIFY(QDir().mkpath(empty));
    StartTftpd({}, RefusingPort, empty);
    // tftpd is ready once it answers: a read of a missing file gets its error back.
    QUdpSocket probe;
    // The comma expression sends the request anew on each try and then waits up to 100 ms. A
    // request sent before tftpd listens is lost, so sending it once would not do.
    QTRY_VERIFY_WITH_TIMEOUT((probe.writeDatagram(QByteArrayLiteral("\0\1none\0octet\0"),
                                                  QHostAddress(ServerIp), CreatingPort),
                              probe.waitForReadyRead(100)),
                             5000);
}

void tst_TftpClient::cleanupTestCase()
{
    // cleanup leaves the client alive, so the last case's client is dropped here, before the
    // namespace it worked in.
    m_client.reset();
    m_bed.reset();
}

// Runs before each data row too, so a retransmission setting made by one row does not reach the
// next. Assigning the new client destroys the former one.
void tst_TftpClient::init()
{
    m_client = std::make_unique<TTftpClient>();
    m_guard = std::make_unique<TStallGuard>();
    // A transfer that keeps the thread busy but still advances counts as alive, even when the
    // guard's timer gets no turn.
    connect(m_client.get(), &TTftpClient::Progress, this, [this] { m_guard->Beat(); });
}

void tst_TftpClient::cleanup()
{
    m_guard.reset();
}

// The counter gives a new name per call, local1.bin, then local2.bin, so no file from an earlier
// case is overwritten. The file is closed when the method returns, so its contents are complete
// before Put opens it.
QString tst_TftpClient::WriteLocal(const QByteArray& contents)
{
    static int count = 0;
    const QString path = m_files.filePath(QStringLiteral("local%1.bin").arg(++count));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void tst_TftpClient::timeoutFollowsRoundTrips_data()
{
    QTest::addColumn<QList<double>>("events");
    QTest::addColumn<int>("timeoutMs");
    QTest::addRow("before any round trip: the initial wait") << QList<double>{} << 1000;
    QTest::addRow("the first round trip and four times its half") << QList<double>{10} << 30;
    QTest::addRow("round trips of a quiet segment give the floor")
        << QList<double>{0.05, 0.05, 0.05} << 5;
    QTest::addRow("one late answer on a quiet segment stays at the floor")
        << QList<double>{0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 2} << 5;
    QTest::addRow("a late answer lifts it above that answer")
        << QList<double>{10, 10, 10, 100} << 120;
    QTest::addRow("answers that vary keep room for their variation")
        << QList<double>{20, 40, 20, 40, 20, 40, 20, 40} << 73;
    QTest::addRow("a slow, steady server: the wait stays just above its answers")
        << QList<double>(20, 300) << 303;
    QTest::addRow("a time-out doubles it") << QList<double>{10, TimedOut} << 60;
    QTest::addRow("each further time-out doubles it again")
        << QList<double>{10, TimedOut, TimedOut} << 120;
    QTest::addRow("backed off from the initial wait, it stops at the ceiling")
        << QList<double>{TimedOut, TimedOut} << 3000;
    QTest::addRow("a measured wait stops at the ceiling too") << QList<double>{2000} << 3000;
    QTest::addRow("the next round trip ends the back-off")
        << QList<double>{10, TimedOut, TimedOut, TimedOut, 10} << 25;
}

void tst_TftpClient::timeoutFollowsRoundTrips()
{
    QFETCH(QList<double>, events);
    QFETCH(int, timeoutMs);
    TRetransmitTimeout timeout;
    for (const double event : std::as_const(events)) {
        if (event == TimedOut)
            timeout.BackOff();
        else
            timeout.Measured(event);
    }
    QCOMPARE(timeout.TimeoutMs(), timeoutMs);
}

// The sizes sit around the 512-byte block. A TFTP transfer ends with a block shorter than 512
// bytes, so a multiple of 512 needs an empty one to close it.
void tst_TftpClient::landsByteForByte_data()
{
    QTest::addColumn<QString>("remoteName");
    QTest::addColumn<int>("size");
    QTest::addRow("empty file ends with an empty block") << "WEB1" << 0;
    QTest::addRow("less than one block") << "WEB1" << 511;
    QTest::addRow("exactly one block, then an empty one") << "WEB1" << 512;
    QTest::addRow("one byte into the second block") << "WEB1" << 513;
    QTest::addRow("web file of 1 MB") << "WEB1" << 1024 * 1024;
    QTest::addRow("firmware of one block") << "X5" << 512;
    QTest::addRow("firmware of 1 MB") << "X5" << 1024 * 1024;
    // 65534 full blocks and 511 bytes make 33553919 bytes. One more byte would fill block 65535
    // and call for a closing block that a 16-bit number cannot express.
    QTest::addRow("the largest file: block 65535 carries its last 511 bytes")
        << "X5" << 65535 * 512 - 1;
}

void tst_TftpClient::landsByteForByte()
{
    QFETCH(QString, remoteName);
    QFETCH(int, size);
    REQUIRE_ISOLATED_NETWORK();
    REQUIRE_TFTPD();
    const QByteArray contents = RandomBytes(size);
    // A file left by an earlier row must not pass for this row's upload.
    QFile::remove(m_served + QLatin1Char('/') + remoteName);
    QSignalSpy finished(m_client.get(), &TTftpClient::Finished);
    QSignalSpy lines(m_client.get(), &TTftpClient::Line);
    QSignalSpy progress(m_client.get(), &TTftpClient::Progress);

    m_client->Put(ServerIp, WriteLocal(contents), remoteName);

    // Room for the largest file on a busy machine; a stalled transfer ends the case sooner.
    QVERIFY(finished.wait(60000));
    QCOMPARE(lines.count(), 1);
    QVERIFY2(lines.at(0).at(0).toString().startsWith(
                 QStringLiteral("Transfer successful: %1 bytes in ").arg(size)),
             qPrintable(lines.at(0).at(0).toString()));
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    // One Progress comes per block, the closing one included: 0 and 511 bytes give 1, 512 and 513
    // give 2, and 1 MB gives 2049.
    QCOMPARE(progress.count(), size / 512 + 1);
    QCOMPARE(progress.last().at(0).toLongLong(), qint64(size));
    QCOMPARE(progress.last().at(1).toLongLong(), qint64(size));
    QFile landed(m_served + QLatin1Char('/') + remoteName);
    QVERIFY(landed.open(QIODevice::ReadOnly));
    QVERIFY(landed.readAll() == contents);
    QVERIFY(!m_client->IsRunning());
}

void tst_TftpClient::failsWithItsReason_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<quint16>("port");
    QTest::addColumn<bool>("localFileExists");
    QTest::addColumn<QString>("line");
    QTest::addRow("no such local file")
        << ServerIp << CreatingPort << false << "No such local file: ";
    // The .invalid domain is reserved and resolves nowhere, so the row does not depend on the name
    // server in use.
    QTest::addRow("host that resolves to nothing")
        << "no-such-device.invalid" << CreatingPort << true
        << "Cannot resolve no-such-device.invalid";
    QTest::addRow("no server listening")
        << ServerIp << SilentPort << true << "No answer from 10.77.0.1";
    QTest::addRow("server refuses a file it does not have")
        << ServerIp << RefusingPort << true << "Server error: File not found";
}

void tst_TftpClient::failsWithItsReason()
{
    QFETCH(QString, host);
    QFETCH(quint16, port);
    QFETCH(bool, localFileExists);
    QFETCH(QString, line);
    REQUIRE_ISOLATED_NETWORK();
    if (port == RefusingPort)
        REQUIRE_TFTPD();
    const QString local = localFileExists ? WriteLocal(RandomBytes(700))
                                          : m_files.filePath(QStringLiteral("missing.bin"));
    m_client->SetTimeouts(ShortTimeouts);
    QSignalSpy finished(m_client.get(), &TTftpClient::Finished);
    QSignalSpy lines(m_client.get(), &TTftpClient::Line);

    m_client->Put(host, local, QStringLiteral("WEB1"), port);

    QCOMPARE(finished.count(), 0); // delivered after Put has returned, even at once
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(lines.count(), 1);
    QVERIFY2(lines.at(0).at(0).toString().startsWith(line),
             qPrintable(lines.at(0).at(0).toString()));
    QVERIFY(!m_client->IsRunning());
}

void tst_TftpClient::tooLargeIsRefusedBeforeSending()
{
    REQUIRE_ISOLATED_NETWORK();
    // 65535 full blocks would need block 65536 for the closing empty one.
    const QString local = m_files.filePath(QStringLiteral("huge.bin"));
    QFile huge(local);
    // resize sets the length without the test having to write 32 MB. The result is one byte above
    // the largest size that landsByteForByte sends.
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(65535) * 512));
    huge.close();
    TFaultyServer server([](quint16, int) { return TAnswer::Ack; });
    QSignalSpy finished(m_client.get(), &TTftpClient::Finished);
    QSignalSpy lines(m_client.get(), &TTftpClient::Line);

    m_client->Put(QStringLiteral("127.0.0.1"), local, QStringLiteral("X5"), server.Port());

    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(lines.at(0).at(0).toString(),
             QStringLiteral("File too large for TFTP: 33553920 bytes, at most 33553919"));
    // A datagram of the test's own, sent after the end, comes behind anything the client sent.
    QUdpSocket marker;
    marker.writeDatagram(QByteArrayLiteral("marker"), QHostAddress::LocalHost, server.Port());
    QTRY_VERIFY(!server.Requests().isEmpty());
    // The marker alone reached the listener, so no write request was sent for the refused file.
    QCOMPARE(server.Requests(), QList<QByteArray>{"marker"});
    QVERIFY(server.LastPacket().isEmpty());
}

// Packets from another port of the server's own host, as well as from anywhere else, are
// turned away with error 5 while the transfer goes on.
void tst_TftpClient::strangersDoNotDisturb()
{
    REQUIRE_ISOLATED_NETWORK();
    REQUIRE_TFTPD();
    const QByteArray contents = RandomBytes(1024 * 1024);
    QFile::remove(m_served + QStringLiteral("/WEB1"));
    QSignalSpy finished(m_client.get(), &TTftpClient::Finished);
    QSignalSpy lines(m_client.get(), &TTftpClient::Line);
    QUdpSocket stranger;
    // Sharing the server's address leaves the port as the one thing that tells the stranger from
    // the server.
    QVERIFY(stranger.bind(QHostAddress(ServerIp), 0));
    QList<QByteArray> answers;
    connect(&stranger, &QUdpSocket::readyRead, this, [&] {
        while (stranger.hasPendingDatagrams())
            answers.append(stranger.receiveDatagram().data());
    });
    connect(m_client.get(), &TTftpClient::Progress, this, [&](qint64 sent) {
        if (sent != 512 * 10)
            return;
        // The client's socket is reached as its QUdpSocket child, so this relies on the client
        // being the socket's parent.
        const quint16 port = m_client->findChild<QUdpSocket*>()->localPort();
        // Sent once 5120 bytes, ten blocks, are done. Block 11 comes next, so this acknowledgement
        // would look right if the sender's port went unchecked, and the error packet after it
        // would end the transfer.
        stranger.writeDatagram(Packet(4, 11), QHostAddress(ServerIp), port);
        stranger.writeDatagram(Packet(5, 0, QByteArrayLiteral("go away\0")), QHostAddress(ServerIp),
                               port);
        stranger.writeDatagram(Packet(3, 1, "junk"), QHostAddress(ServerIp), port);
    });

    m_client->Put(ServerIp, WriteLocal(contents), QStringLiteral("WEB1"));

    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QFile landed(m_served + QStringLiteral("/WEB1"));
    QVERIFY(landed.open(QIODevice::ReadOnly));
    QVERIFY(landed.readAll() == contents);
    QTRY_COMPARE(answers.count(), 2); // the error packet is not answered
    for (const QByteArray& answer : std::as_const(answers))
        QCOMPARE(answer, Packet(5, 5, QByteArrayLiteral("Unknown transfer ID\0")));
}

// Before the server has answered, a packet from another host is no answer, even from the port
// number the request went to.
void tst_TftpClient::strangerCannotAnswerForTheServer()
{
    REQUIRE_ISOLATED_NETWORK();
    QUdpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress(StrangerIp), SilentPort));
    m_client->SetTimeouts(ShortTimeouts);
    QSignalSpy finished(m_client.get(), &TTftpClient::Finished);
    QSignalSpy lines(m_client.get(), &TTftpClient::Line);

    m_client->Put(ServerIp, WriteLocal(RandomBytes(700)), QStringLiteral("WEB1"), SilentPort);
    QTRY_VERIFY(m_client->findChild<QUdpSocket*>());
    stranger.writeDatagram(Packet(4, 0), QHostAddress(ServerIp),
                           m_client->findChild<QUdpSocket*>()->localPort());

    QTRY_VERIFY2_WITH_TIMEOUT(
        stranger.hasPendingDatagrams(),
        "no error came back: the stranger's acknowledgement was taken for the server's", 2000);
    QCOMPARE(stranger.receiveDatagram().data(),
             Packet(5, 5, QByteArrayLiteral("Unknown transfer ID\0")));
    QVERIFY(finished.wait(5000));
    QCOMPARE(lines.at(0).at(0).toString(), QStringLiteral("No answer from 10.77.0.1"));
}

void tst_TftpClient::faultyServer_data()
{
    QTest::addColumn<TPolicy>("policy");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QList<quint16>>("received");
    QTest::addRow("duplicate acknowledgements send no block twice")
        << TPolicy([](quint16, int) { return TAnswer::AckTwice; }) << true
        << "Transfer successful: 1600 bytes in " << QList<quint16>{1, 2, 3, 4};
    QTest::addRow("a lost acknowledgement resends that block once")
        << TPolicy([](quint16 block, int copy) {
               return block == 2 && copy == 1 ? TAnswer::Ignore : TAnswer::Ack;
           })
        << true << "Transfer successful: 1600 bytes in " << QList<quint16>{1, 2, 2, 3, 4};
    QTest::addRow("a server that stalls answers late and twice: no block follows twice")
        << TPolicy([](quint16 block, int copy) {
               return block == 2 && copy == 1 ? TAnswer::Stall : TAnswer::Ack;
           })
        << true << "Transfer successful: 1600 bytes in " << QList<quint16>{1, 2, 2, 3, 4};
    QTest::addRow("server falls silent half way")
        << TPolicy([](quint16 block, int) { return block < 3 ? TAnswer::Ack : TAnswer::Ignore; })
        << false << "No acknowledgement from 127.0.0.1 for block 3"
        << QList<quint16>{1, 2, 3, 3, 3};
    QTest::addRow("server error half way ends with its text")
        << TPolicy([](quint16 block, int) { return block < 2 ? TAnswer::Ack : TAnswer::DiskFull; })
        << false << "Server error: Disk full" << QList<quint16>{1, 2};
}

void tst_TftpClient::faultyServer()
{
    QFETCH(TPolicy, policy);
    QFETCH(bool, ok);
    QFETCH(QString, line);
    QFETCH(QList<quint16>, received);
    REQUIRE_ISOLATED_NETWORK();
    TFaultyServer server(policy);
    m_client->SetTimeouts(SteadyTimeouts);
    QSignalSpy finished(m_client.get(), &TTftpClient::Finished);
    QSignalSpy lines(m_client.get(), &TTftpClient::Line);

    m_client->Put(QStringLiteral("127.0.0.1"), WriteLocal(RandomBytes(1600)),
                  QStringLiteral("WEB1"), server.Port());

    QVERIFY(finished.wait(8000));
    QCOMPARE(finished.at(0).at(0).toBool(), ok);
    QVERIFY2(lines.at(0).at(0).toString().startsWith(line),
             qPrintable(lines.at(0).at(0).toString()));
    QTest::qWait(300); // a block sent after the end would show here
    QCOMPARE(server.Received(), received);
    QCOMPARE(m_client->SentAgain(),
             received.size() - QSet<quint16>(received.begin(), received.end()).size());
}

// A receiver of the progress that turns the event loop meanwhile, as a message box would, sees
// the answers that came in the while read all the same.
void tst_TftpClient::progressMayTurnTheEventLoop()
{
    REQUIRE_ISOLATED_NETWORK();
    TFaultyServer server([](quint16, int) { return TAnswer::AckTwice; });
    m_client->SetTimeouts(SteadyTimeouts);
    QSignalSpy finished(m_client.get(), &TTftpClient::Finished);
    QSignalSpy lines(m_client.get(), &TTftpClient::Line);
    connect(m_client.get(), &TTftpClient::Progress, this,
            [] { QCoreApplication::processEvents(); });

    m_client->Put(QStringLiteral("127.0.0.1"), WriteLocal(RandomBytes(1600)),
                  QStringLiteral("WEB1"), server.Port());

    QVERIFY(finished.wait(8000));
    QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(lines.at(0).at(0).toString()));
    QCOMPARE(server.Received(), (QList<quint16>{1, 2, 3, 4}));
}

void tst_TftpClient::abortTellsThePeer()
{
    REQUIRE_ISOLATED_NETWORK();
    TFaultyServer server([](quint16, int) { return TAnswer::Ignore; });
    QSignalSpy finished(m_client.get(), &TTftpClient::Finished);
    QSignalSpy lines(m_client.get(), &TTftpClient::Line);
    m_client->Put(QStringLiteral("127.0.0.1"), WriteLocal(RandomBytes(2000)),
                  QStringLiteral("WEB1"), server.Port());
    // Once a block has arrived, the client has learnt the server's transfer port, so Abort has a
    // peer to tell.
    QTRY_VERIFY(!server.Received().isEmpty());

    m_client->Abort();

    // The event loop has not run since Abort, so Finished must have been emitted before Abort
    // returned.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(lines.at(0).at(0).toString(), QStringLiteral("Transfer aborted."));
    QVERIFY(!m_client->IsRunning());
    QTRY_COMPARE(Be16(server.LastPacket(), 0), quint16(5));
}

void tst_TftpClient::abortFromProgressEndsThere()
{
    REQUIRE_ISOLATED_NETWORK();
    TFaultyServer server([](quint16, int) { return TAnswer::Ack; });
    m_client->SetTimeouts(SteadyTimeouts);
    QSignalSpy finished(m_client.get(), &TTftpClient::Finished);
    connect(m_client.get(), &TTftpClient::Progress, m_client.get(), &TTftpClient::Abort);

    m_client->Put(QStringLiteral("127.0.0.1"), WriteLocal(RandomBytes(2000)),
                  QStringLiteral("WEB1"), server.Port());

    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QTRY_COMPARE(Be16(server.LastPacket(), 0), quint16(5));
    QCOMPARE(server.Received(), QList<quint16>{1});
}

// The client and the spies need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(tst_TftpClient)
#include "tst_tftpclient.moc"
