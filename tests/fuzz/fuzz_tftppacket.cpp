#include "FuzzCheck.h"
#include "pipeline/uTftpClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QTemporaryFile>
#include <QUdpSocket>

#include <memory>

namespace {

constexpr int BlockSize = 512;
constexpr int WaitMs = 5000;
// Long enough that no block is sent again while the fuzzer runs.
constexpr int NoRetransmissionMs = 24 * 3600 * 1000;

QByteArray Packet(quint16 opcode, quint16 number)
{
    const char bytes[] = {char(opcode >> 8), char(opcode & 0xFF), char(number >> 8),
                          char(number & 0xFF)};
    return QByteArray(bytes, sizeof bytes);
}

// Runs the event loop until socket has a datagram waiting, or the wait is over.
bool Arrives(QUdpSocket& socket)
{
    const QDeadlineTimer deadline(WaitMs);
    while (!socket.hasPendingDatagrams() && !deadline.hasExpired())
        QCoreApplication::processEvents();
    return socket.hasPendingDatagrams();
}

// One transfer on loopback held in one state: the server has answered the write request from a
// port of its own, and block 1 waits for its acknowledgement. Two strangers stand beside the
// server: another port of its host, and its transfer port on another host.
class TTransfer
{
public:
    TTransfer()
    {
        FUZZ_CHECK(m_file.open() && m_file.write(QByteArray(3 * BlockSize, 'x')) > 0);
        m_file.close();
        FUZZ_CHECK(m_listener.bind(QHostAddress::LocalHost, 0));
        FUZZ_CHECK(m_transfer.bind(QHostAddress::LocalHost, 0));
        FUZZ_CHECK(m_otherPort.bind(QHostAddress::LocalHost, 0));
        FUZZ_CHECK(
            m_otherHost.bind(QHostAddress(QStringLiteral("127.0.0.2")), m_transfer.localPort()));
        QObject::connect(&m_client, &TTftpClient::Finished, [this] { m_changed = true; });
        QObject::connect(&m_client, &TTftpClient::Progress, [this] { m_changed = true; });
        m_client.SetTimeouts(
            {NoRetransmissionMs, NoRetransmissionMs, NoRetransmissionMs, NoRetransmissionMs});
        m_client.Put(QStringLiteral("127.0.0.1"), m_file.fileName(), QStringLiteral("WEB1"),
                     m_listener.localPort());
        FUZZ_CHECK(Arrives(m_listener));
        const QNetworkDatagram request = m_listener.receiveDatagram();
        m_transfer.writeDatagram(Packet(4, 0), request.senderAddress(),
                                 quint16(request.senderPort()));
        FUZZ_CHECK(Arrives(m_transfer));
        FUZZ_CHECK(m_transfer.receiveDatagram().data().left(4) == Packet(3, 1));
        m_clientPort = quint16(request.senderPort());
    }

    // The property: a stranger's datagram leaves the transfer as it was. The client reads it and
    // answers error 5 to its sender, unless it is no packet at all or an error itself.
    void FromStranger(bool sameHost, const QByteArray& datagram)
    {
        QUdpSocket& stranger = sameHost ? m_otherPort : m_otherHost;
        stranger.writeDatagram(datagram, QHostAddress::LocalHost, m_clientPort);
        // The acknowledgement the transfer waits for, from the stranger: its answer comes behind
        // any to the datagram before it.
        stranger.writeDatagram(Packet(4, 1), QHostAddress::LocalHost, m_clientPort);
        const std::optional<TTftpPacket> read = ReadTftpPacket(datagram);
        const int answers = read && read->Opcode != 5 ? 2 : 1;
        for (int i = 0; i < answers; ++i) {
            FUZZ_CHECK(Arrives(stranger));
            FUZZ_CHECK(stranger.receiveDatagram().data() == UnknownTransferId());
        }
        FUZZ_CHECK(!stranger.hasPendingDatagrams());
        FUZZ_CHECK(m_client.IsRunning() && !m_changed);
        FUZZ_CHECK(!m_transfer.hasPendingDatagrams() && !m_listener.hasPendingDatagrams());
    }

private:
    static QByteArray UnknownTransferId()
    {
        return Packet(5, 5) + QByteArrayLiteral("Unknown transfer ID") + '\0';
    }

    QTemporaryFile m_file;
    QUdpSocket m_listener;
    QUdpSocket m_transfer;
    QUdpSocket m_otherPort;
    QUdpSocket m_otherHost;
    TTftpClient m_client;
    quint16 m_clientPort = 0;
    bool m_changed = false;
};

TTransfer& Transfer()
{
    static int argc = 1;
    static char name[] = "fuzz_tftppacket";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static TTransfer transfer;
    return transfer;
}

void CheckReading(const uint8_t* data, size_t size)
{
    const std::optional<TTftpPacket> packet = ReadTftpPacket(FuzzBytes(data, size));
    FUZZ_CHECK(packet.has_value() == (size >= 4));
    if (!packet)
        return;
    FUZZ_CHECK(packet->Opcode == (data[0] << 8 | data[1]));
    FUZZ_CHECK(packet->Number == (data[2] << 8 | data[3]));
    FUZZ_CHECK((packet->Opcode == 5) != packet->ErrorText.isEmpty());
}

} // namespace

// The first byte picks the stranger, the rest is its datagram.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckReading(data, size);
    if (size > 0)
        Transfer().FromStranger((data[0] & 1) != 0, FuzzBytes(data + 1, size - 1));
    return 0;
}
