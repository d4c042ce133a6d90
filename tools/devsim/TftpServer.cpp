#include "TftpServer.h"

#include "NamespaceSocket.h"

#include <QDir>
#include <QNetworkDatagram>
#include <QSaveFile>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>
#include <cstdio>

namespace {

constexpr quint16 TftpPort = 69;
constexpr int BlockSize = 512;
// Counted from the last new block; a repeated block does not extend it.
constexpr int IdleMs = 10000;
// After the last acknowledgement the transfer stays open a little, so a client whose
// acknowledgement was lost can send its last block again.
constexpr int DallyMs = 3000;

// These values go on the wire. A read request (1) has no entry because takeRequest refuses every
// opcode but WriteRequest.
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
    AccessViolation = 2,
    DiskFull = 3,
    IllegalOperation = 4,
    UnknownTransferId = 5
};

// Both words go out in network byte order: Packet(Ack, 1) gives the bytes 00 04 00 01.
QByteArray Packet(quint16 opcode, quint16 value)
{
    QByteArray packet(4, '\0');
    qToBigEndian(opcode, packet.data());
    qToBigEndian(value, packet.data() + 2);
    return packet;
}

// The message needs its closing zero byte, which the protocol uses to mark its end.
QByteArray ErrorPacket(quint16 code, const QByteArray& message)
{
    return Packet(Error, code) + message + '\0';
}

// Does not check the length, so callers first make sure that the packet has at least 4 bytes.
quint16 Word(const QByteArray& packet, int offset)
{
    return qFromBigEndian<quint16>(packet.constData() + offset);
}

// A remote name must stay inside the device's folder.
bool IsPlainName(const QString& name)
{
    // An empty name or a dot would mean the folder itself, and two dots its parent. Both kinds of
    // slash are refused on every platform.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

} // namespace

struct TTftpServer::TTransfer
{
    QUdpSocket* socket = nullptr;
    QHostAddress peer;
    quint16 peerPort = 0;
    QString name;
    // The last block taken. It starts at 0, so the first data block must be 1, and a data packet
    // numbered 0 only gets acknowledgement 0 again.
    quint16 block = 0;
    QByteArray data;
    // Set once the last block is in; from then on only repeats of that block are answered.
    bool done = false;
    QTimer* timer = nullptr; // a child of socket
};

TTftpServer::TTftpServer(QString netns, QHostAddress address, QString folder, QObject* parent)
    : QObject(parent), m_netns(std::move(netns)), m_address(std::move(address)),
      m_folder(std::move(folder))
{
}

TTftpServer::~TTftpServer()
{
    // Frees the records only; their sockets are not deleted here.
    qDeleteAll(m_transfers);
}

bool TTftpServer::start(QString* error)
{
    m_socket = OpenUdpSocket(m_netns, m_address, TftpPort, this, error);
    if (!m_socket)
        return false;
    connect(m_socket, &QUdpSocket::readyRead, this, &TTftpServer::takeRequest);
    return true;
}

bool TTftpServer::moveTo(const QHostAddress& address, const QString& folder, QString* error)
{
    QUdpSocket* socket = OpenUdpSocket(m_netns, address, TftpPort, this, error);
    if (!socket)
        return false;
    m_socket->deleteLater();
    m_socket = socket;
    m_address = address;
    m_folder = folder;
    connect(m_socket, &QUdpSocket::readyRead, this, &TTftpServer::takeRequest);
    return true;
}

void TTftpServer::takeRequest()
{
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        const QByteArray packet = datagram.data();
        emit requested(datagram.senderAddress(), packet);
        if (packet.size() >= 4 && Word(packet, 0) == WriteRequest)
            startTransfer(packet, datagram.senderAddress(), datagram.senderPort());
        else
            m_socket->writeDatagram(ErrorPacket(IllegalOperation, "only write requests"),
                                    datagram.senderAddress(), datagram.senderPort());
    }
}

void TTftpServer::startTransfer(const QByteArray& request, const QHostAddress& peer,
                                quint16 peerPort)
{
    // The name and the mode must each end in a zero byte: "a.bin", 0, "octet", 0 splits into three
    // fields, the last one empty. Without the final zero there are two, and the request is
    // refused. Anything after the mode is ignored.
    const QList<QByteArray> fields = request.mid(2).split('\0');
    const QString name = QString::fromLatin1(fields.value(0));
    if (fields.size() < 3 || fields.at(1).toLower() != "octet") {
        m_socket->writeDatagram(ErrorPacket(NotDefined, "octet mode only"), peer, peerPort);
        return;
    }
    if (!IsPlainName(name)) {
        m_socket->writeDatagram(ErrorPacket(AccessViolation, "bad file name"), peer, peerPort);
        return;
    }
    QString error;
    // Each transfer has a port of its own, its transfer identifier.
    QUdpSocket* socket = OpenUdpSocket(m_netns, m_address, 0, this, &error);
    if (!socket) {
        std::fprintf(stderr, "dovrel-devsim: TFTP on %s: %s\n", qPrintable(m_address.toString()),
                     qPrintable(error));
        return;
    }
    auto* transfer = new TTransfer;
    transfer->socket = socket;
    transfer->peer = peer;
    transfer->peerPort = peerPort;
    transfer->name = name;
    transfer->timer = new QTimer(socket);
    transfer->timer->setSingleShot(true);
    m_transfers.append(transfer);
    connect(transfer->timer, &QTimer::timeout, this, [this, transfer] { drop(transfer); });
    connect(socket, &QUdpSocket::readyRead, this, [this, transfer] { takeData(transfer); });
    // Sent from the new socket, so that the client learns the port to send its data to. Block 0
    // acknowledges the request itself.
    socket->writeDatagram(Packet(Ack, 0), peer, peerPort);
    transfer->timer->start(IdleMs);
}

void TTftpServer::takeData(TTransfer* transfer)
{
    while (transfer->socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = transfer->socket->receiveDatagram();
        const QByteArray packet = datagram.data();
        // A stranger gets an error of its own, and the running transfer goes on undisturbed.
        if (datagram.senderAddress() != transfer->peer ||
            datagram.senderPort() != transfer->peerPort) {
            transfer->socket->writeDatagram(ErrorPacket(UnknownTransferId, "unknown transfer"),
                                            datagram.senderAddress(), datagram.senderPort());
            continue;
        }
        if (packet.size() < 4 || Word(packet, 0) != Data || packet.size() > 4 + BlockSize)
            continue;
        const quint16 block = Word(packet, 2);
        if (block == transfer->block) {
            // Our acknowledgement was lost: acknowledge again, take nothing twice.
            transfer->socket->writeDatagram(Packet(Ack, block), transfer->peer, transfer->peerPort);
            continue;
        }
        // The cast matters: block + 1 is computed as int, so after 65535 it would be 65536 and
        // match no block, while the cast wraps it to 0 for the check below.
        if (transfer->done || block != quint16(transfer->block + 1))
            continue;
        // The number has wrapped, which would look like a new start. The largest file is thus
        // 65535 * 512 - 1 = 33553919 bytes, since its last block must be short.
        if (block == 0) {
            transfer->socket->writeDatagram(ErrorPacket(DiskFull, "file too large"), transfer->peer,
                                            transfer->peerPort);
            drop(transfer);
            return;
        }
        transfer->block = block;
        transfer->data += packet.mid(4);
        transfer->timer->start(IdleMs);
        // A file of 1000 bytes ends with a block of 488; one of 1024 needs an empty third block to
        // end it.
        const bool last = packet.size() < 4 + BlockSize;
        // The file is whole on disk before the client hears that its last block is in.
        if (last && !store(transfer)) {
            transfer->socket->writeDatagram(ErrorPacket(DiskFull, "cannot store the file"),
                                            transfer->peer, transfer->peerPort);
            drop(transfer);
            return;
        }
        transfer->socket->writeDatagram(Packet(Ack, block), transfer->peer, transfer->peerPort);
        if (last)
            emit stored(transfer->name, transfer->data);
    }
}

// Switches the transfer to its dally time before writing, so the timer ends it after a success; on
// a failure the caller drops it at once.
bool TTftpServer::store(TTransfer* transfer)
{
    transfer->done = true;
    transfer->timer->start(DallyMs);
    QDir().mkpath(m_folder);
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves an
    // earlier file of that name as it was.
    QSaveFile file(QDir(m_folder).filePath(transfer->name));
    if (file.open(QIODevice::WriteOnly) && file.write(transfer->data) >= 0 && file.commit())
        return true;
    std::fprintf(stderr, "dovrel-devsim: cannot store %s: %s\n", qPrintable(file.fileName()),
                 qPrintable(file.errorString()));
    return false;
}

// Callers must not touch the transfer afterwards. The timer is stopped and the socket disconnected
// first, because both outlive the record until the event loop runs and their handlers hold its
// pointer. The socket is deleted later since this can run inside its own readyRead signal.
void TTftpServer::drop(TTransfer* transfer)
{
    m_transfers.removeOne(transfer);
    transfer->timer->stop();
    transfer->socket->disconnect(this);
    transfer->socket->deleteLater();
    delete transfer;
}
