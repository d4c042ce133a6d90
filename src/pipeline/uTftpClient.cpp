#include "pipeline/uTftpClient.h"

#include "util/uErrors.h"
#include "util/uSocketPlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QUdpSocket>

#include <cmath>
#include <cstring>

namespace {

constexpr int BlockSize = int(TftpBlockSize);
constexpr qint64 MaxFileSize = TftpMaxFileSize;
constexpr int MaxAnswerSize = 4 + BlockSize;

// The timer cannot wait less than a millisecond, so no variation is smaller.
constexpr double ClockGranularityMs = 1;
// A server that answers at once is served without a pass through the event loop for each
// block: so long the client waits for the answer right at its socket.
constexpr int QuickAnswerMs = 2;

enum TOpcode : quint16
{
    WriteRequest = 2,
    Data = 3,
    Ack = 4,
    Error = 5
};
enum TErrorCode : quint16
{
    NotDefined = 0,
    IllegalOperation = 4,
    UnknownTransferId = 5
};

void AppendBe16(QByteArray& bytes, quint16 value)
{
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
}

quint16 ReadBe16(const QByteArray& bytes, int at)
{
    return quint16(quint8(bytes[at]) << 8 | quint8(bytes[at + 1]));
}

QByteArray Packet(quint16 opcode, quint16 number)
{
    QByteArray packet;
    AppendBe16(packet, opcode);
    AppendBe16(packet, number);
    return packet;
}

QByteArray WriteRequestPacket(const QString& remoteName)
{
    QByteArray packet;
    AppendBe16(packet, WriteRequest);
    packet += remoteName.toLatin1() + '\0' + "octet" + '\0';
    return packet;
}

QByteArray ErrorPacket(quint16 code, const QString& text)
{
    return Packet(Error, code) + text.toLatin1() + '\0';
}

} // namespace

std::optional<TTftpPacket> ReadTftpPacket(const QByteArray& datagram)
{
    if (datagram.size() < 4)
        return std::nullopt;
    TTftpPacket packet;
    packet.Opcode = ReadBe16(datagram, 0);
    packet.Number = ReadBe16(datagram, 2);
    if (packet.Opcode == Error) {
        const QString text = QString::fromLatin1(datagram.mid(4).split('\0').value(0)).trimmed();
        packet.ErrorText =
            text.isEmpty() ? QStringLiteral("error code %1").arg(packet.Number) : text;
    }
    return packet;
}

TRetransmitTimeout::TRetransmitTimeout(const TTftpTimeouts& bounds) : m_bounds(bounds)
{
    Bound(bounds.InitialMs);
}

void TRetransmitTimeout::Measured(double roundTripMs)
{
    if (m_measured) {
        m_variationMs = 0.75 * m_variationMs + 0.25 * std::fabs(m_smoothedMs - roundTripMs);
        m_smoothedMs = 0.875 * m_smoothedMs + 0.125 * roundTripMs;
    } else {
        m_measured = true;
        m_smoothedMs = roundTripMs;
        m_variationMs = roundTripMs / 2;
    }
    Bound(m_smoothedMs + qMax(ClockGranularityMs, 4 * m_variationMs));
}

void TRetransmitTimeout::BackOff()
{
    Bound(2.0 * m_timeoutMs);
}

void TRetransmitTimeout::Bound(double timeoutMs)
{
    m_timeoutMs = int(std::ceil(qBound<double>(m_bounds.MinMs, timeoutMs, m_bounds.MaxMs)));
}

TTftpClient::TTftpClient(QObject* parent)
    : QObject(parent), m_timeout(m_timeouts), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &TTftpClient::OnTimeout);
    m_packet.reserve(4 + BlockSize);
    m_answer.resize(MaxAnswerSize);
}

TTftpClient::~TTftpClient()
{
    Stop(true);
}

void TTftpClient::SetTimeouts(const TTftpTimeouts& timeouts)
{
    m_timeouts = timeouts;
}

bool TTftpClient::IsRunning() const
{
    return m_running;
}

void TTftpClient::Put(const QString& host, const QString& localFile, const QString& remoteName,
                      quint16 port)
{
    if (m_running)
        throw EDovrelError(QStringLiteral("A TFTP transfer is already running."));
    m_running = true;
    m_host = host.trimmed();
    m_localFile = localFile;
    m_remoteName = remoteName;
    m_port = port;
    m_sentAgain = 0;
    // Everything, failures at start included, happens after Put has returned; an Abort before
    // that leaves nothing to begin.
    const quint64 run = ++m_run;
    QMetaObject::invokeMethod(
        this,
        [this, run] {
            if (m_running && run == m_run)
                Begin();
        },
        Qt::QueuedConnection);
}

void TTftpClient::Begin()
{
    const QFileInfo info(m_localFile);
    if (!info.isFile())
        return End(
            false,
            QStringLiteral("No such local file: %1").arg(QDir::toNativeSeparators(m_localFile)));
    if (info.size() > MaxFileSize)
        return End(false, QStringLiteral("File too large for TFTP: %1 bytes, at most %2")
                              .arg(info.size())
                              .arg(MaxFileSize));
    QFile file(m_localFile);
    if (!file.open(QIODevice::ReadOnly))
        return End(false, QStringLiteral("Cannot read %1: %2")
                              .arg(QDir::toNativeSeparators(m_localFile), file.errorString()));
    m_data = file.readAll();
    if (m_host.isEmpty())
        return End(false, QStringLiteral("No host given."));
    const QHostAddress literal(m_host);
    if (!literal.isNull())
        return Connect(literal);
    m_lookupId = QHostInfo::lookupHost(m_host, this, &TTftpClient::OnLookedUp);
}

void TTftpClient::OnLookedUp(const QHostInfo& info)
{
    m_lookupId = -1;
    const QList<QHostAddress> addresses = info.addresses();
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return Connect(address);
    }
    if (!addresses.isEmpty())
        return Connect(addresses.first());
    End(false, QStringLiteral("Cannot resolve %1").arg(m_host));
}

void TTftpClient::Connect(const QHostAddress& server)
{
    m_server = server;
    m_peerPort = 0;
    m_socket = new QUdpSocket(this);
    // A device on the local segment is reached directly; asking for the system's proxy first
    // starts a proxy library that costs more than a small transfer.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    const bool v4 = server.protocol() == QAbstractSocket::IPv4Protocol;
    if (!m_socket->bind(v4 ? QHostAddress::AnyIPv4 : QHostAddress::AnyIPv6, 0))
        return End(false,
                   QStringLiteral("Cannot open a UDP socket: %1").arg(m_socket->errorString()));
    // A read that waits by itself takes one system call where a wait and a read take two.
    m_readsWait = SocketPlatform::MakeReadsWait(m_socket->socketDescriptor(), QuickAnswerMs);
    connect(m_socket, &QUdpSocket::readyRead, this, &TTftpClient::OnReadyRead);
    m_lastBlock = int(m_data.size() / BlockSize) + 1;
    m_block = 0;
    m_timeout = TRetransmitTimeout(m_timeouts);
    m_clock.start();
    SendNext();
}

void TTftpClient::SendNext()
{
    m_firstSentMs = m_clock.elapsed();
    m_sentOnce = true;
    SendCurrent();
}

void TTftpClient::SendCurrent()
{
    if (m_block == 0) {
        m_packet = WriteRequestPacket(m_remoteName);
    } else {
        const qsizetype offset = qsizetype(m_block - 1) * BlockSize;
        const qsizetype size = qMin<qsizetype>(BlockSize, m_data.size() - offset);
        m_packet.resize(4 + size);
        char* packet = m_packet.data();
        packet[0] = char(Data >> 8);
        packet[1] = char(Data & 0xFF);
        packet[2] = char(m_block >> 8);
        packet[3] = char(m_block & 0xFF);
        memcpy(packet + 4, m_data.constData() + offset, size_t(size));
    }
    const quint16 port = m_peerPort ? m_peerPort : m_port;
    if (m_socket->writeDatagram(m_packet.constData(), m_packet.size(), m_server, port) !=
        m_packet.size())
        return End(false,
                   QStringLiteral("Cannot send to %1: %2").arg(m_host, m_socket->errorString()));
    m_sentAtNs = m_clock.nsecsElapsed();
    Arm();
}

qint64 TTftpClient::DueMs() const
{
    return qMin(m_sentAtNs / 1000000 + m_timeout.TimeoutMs(), m_firstSentMs + m_timeouts.GiveUpMs);
}

void TTftpClient::Arm()
{
    // One timer for the whole transfer, moved on when it fires, or sooner when the time-out has
    // shrunk: restarting it for every block would cost more than the block.
    const qint64 due = DueMs();
    if (m_timer->isActive() && m_timerDueMs <= due)
        return;
    m_timerDueMs = due;
    m_timer->start(int(qMax<qint64>(0, due - m_clock.elapsed())));
}

void TTftpClient::OnTimeout()
{
    const qint64 now = m_clock.elapsed();
    if (now < DueMs())
        return Arm();
    if (now < m_firstSentMs + m_timeouts.GiveUpMs) {
        m_timeout.BackOff();
        m_sentOnce = false;
        ++m_sentAgain;
        return SendCurrent();
    }
    if (m_peerPort == 0)
        return End(false, QStringLiteral("No answer from %1").arg(m_host));
    End(false, QStringLiteral("No acknowledgement from %1 for block %2").arg(m_host).arg(m_block));
}

void TTftpClient::OnReadyRead()
{
    // A receiver of the client's signals that turns the event loop announces the answer being
    // read again; it is read here, once.
    if (m_reading)
        return;
    m_reading = true;
    // Only an answer that moved the transfer on keeps the client at its socket, so that a stream
    // of strangers' packets cannot keep the retransmission timer from running. The socket goes
    // when the transfer ends, so it is asked afresh after each packet.
    bool movedOn = ReadAnswer(true);
    while (movedOn && m_socket)
        movedOn = ReadAnswer(false);
    m_reading = false;
}

bool TTftpClient::ReadAnswer(bool announced)
{
    // Servers send acknowledgements and short errors; a longer datagram is cut, not lost.
    QHostAddress from;
    quint16 fromPort = 0;
    // The announced answer is read through the socket, which announces no other until then.
    // Waiting for the next one takes the system fewer calls where reads wait by themselves than
    // where a wait and a read go apart.
    const qint64 length =
        announced || m_readsWait
            ? m_socket->readDatagram(m_answer.data(), MaxAnswerSize, &from, &fromPort)
            : SocketPlatform::ReceiveWithin(m_socket->socketDescriptor(), QuickAnswerMs,
                                            m_answer.data(), MaxAnswerSize, &from, &fromPort);
    if (length < 0)
        return false;
    const int block = m_block;
    if (const std::optional<TTftpPacket> read =
            ReadTftpPacket(QByteArray::fromRawData(m_answer.constData(), length)))
        Handle(*read, from, fromPort);
    return m_block != block;
}

bool TTftpClient::IsFromPeer(const TTftpPacket& packet, const QHostAddress& from, quint16 fromPort)
{
    if (!from.isEqual(m_server, QHostAddress::ConvertV4MappedToIPv4))
        return false;
    if (m_peerPort)
        return fromPort == m_peerPort;
    // The server answers the write request from a port of its own, which is the transfer's
    // port from then on.
    if (packet.Opcode != Error && !(packet.Opcode == Ack && packet.Number == 0))
        return false;
    m_peerPort = fromPort;
    return true;
}

void TTftpClient::Handle(const TTftpPacket& packet, const QHostAddress& from, quint16 fromPort)
{
    const quint16 opcode = packet.Opcode;
    if (!IsFromPeer(packet, from, fromPort)) {
        // An error is never answered, so that two confused peers cannot keep each other busy.
        if (opcode != Error)
            SendError(UnknownTransferId, QStringLiteral("Unknown transfer ID"), from, fromPort);
        return;
    }
    if (opcode == Error)
        return End(false, QStringLiteral("Server error: %1").arg(packet.ErrorText));
    if (opcode == Ack)
        return OnAcknowledged(packet.Number);
    SendError(IllegalOperation, QStringLiteral("Illegal TFTP operation"), from, fromPort);
    End(false, QStringLiteral("Unexpected packet from %1 (opcode %2)").arg(m_host).arg(opcode));
}

void TTftpClient::OnAcknowledged(quint16 block)
{
    // A duplicate acknowledgement of an earlier block sends nothing: answering it would send
    // every following block twice (the sorcerer's apprentice).
    if (block != m_block)
        return;
    if (m_sentOnce)
        m_timeout.Measured(double(m_clock.nsecsElapsed() - m_sentAtNs) / 1e6);
    if (m_block > 0) {
        const quint64 run = m_run;
        emit Progress(qMin<qint64>(qint64(m_block) * BlockSize, m_data.size()), m_data.size());
        if (!m_running || run != m_run)
            return; // the receiver aborted the transfer
    }
    if (m_block == m_lastBlock) {
        const double seconds = m_clock.elapsed() / 1000.0;
        return End(true, QStringLiteral("Transfer successful: %1 bytes in %2 s")
                             .arg(m_data.size())
                             .arg(seconds, 0, 'f', 2));
    }
    ++m_block;
    SendNext();
}

void TTftpClient::SendError(quint16 code, const QString& text, const QHostAddress& to,
                            quint16 toPort)
{
    const QByteArray packet = ErrorPacket(code, text);
    m_socket->writeDatagram(packet, to, toPort);
}

void TTftpClient::Abort()
{
    if (!m_running)
        return;
    Stop(true);
    emit Line(QStringLiteral("Transfer aborted."));
    emit Finished(false);
}

void TTftpClient::Stop(bool tellPeer)
{
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = -1;
    m_timer->stop();
    if (m_socket) {
        if (tellPeer)
            SendError(NotDefined, QStringLiteral("Transfer aborted"), m_server,
                      m_peerPort ? m_peerPort : m_port);
        m_socket->disconnect(this);
        m_socket->close();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_data.clear();
    m_running = false;
}

void TTftpClient::End(bool ok, const QString& line)
{
    Stop(false);
    emit Line(line);
    emit Finished(ok);
}
