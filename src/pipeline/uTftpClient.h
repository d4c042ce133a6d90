#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <optional>

class QHostInfo;
class QUdpSocket;

// The largest file the client sends: block numbers are 16 bits and it does not let them wrap,
// which not every server would follow, and the last block must be short.
inline constexpr qint64 TftpBlockSize = 512;
inline constexpr qint64 TftpMaxFileSize = 65535 * TftpBlockSize - 1;

// One datagram from a TFTP server, as the client reads it.
struct TTftpPacket
{
    quint16 Opcode = 0;
    quint16 Number = 0; // the block of an acknowledgement, the code of an error
    QString ErrorText;  // an error's message, or "error code N" when it carries none
};

// Nothing for a datagram shorter than the four bytes of every answer's header.
std::optional<TTftpPacket> ReadTftpPacket(const QByteArray& datagram);

// How long the client waits for an answer before it sends the packet again, and when it gives up.
struct TTftpTimeouts
{
    // Until the first round trip has been measured.
    int InitialMs = 1000;
    // The bounds of the wait, measured or backed off.
    int MinMs = 5;
    int MaxMs = 3000;
    // A packet still unanswered this long after it was first sent ends the transfer.
    int GiveUpMs = 15000;
};

// The retransmission time-out of RFC 6298: a smoothed round trip and its variation, learnt from
// packets that were answered after being sent once, doubled after each time-out until the next
// such answer, always within the bounds.
class TRetransmitTimeout
{
public:
    explicit TRetransmitTimeout(const TTftpTimeouts& bounds = {});

    void Measured(double roundTripMs);
    void BackOff();
    int TimeoutMs() const { return m_timeoutMs; }

private:
    void Bound(double timeoutMs);

    TTftpTimeouts m_bounds;
    bool m_measured = false;
    double m_smoothedMs = 0;
    double m_variationMs = 0;
    int m_timeoutMs = 0;
};

// Sends one file to a TFTP server (RFC 1350 write request, octet mode, no options), driven by
// the event loop.
class TTftpClient : public QObject
{
    Q_OBJECT
public:
    explicit TTftpClient(QObject* parent = nullptr);
    // Ends a running transfer with an ERROR packet to the server; no Line or Finished follows.
    ~TTftpClient() override;

    // Starts sending localFile under remoteName to host:port. host is resolved as a host
    // name/address, never spliced into any command line. Returns at once; the end is ALWAYS
    // signalled by Finished, also for a failure at start (missing local file, file too large,
    // unresolvable host), then delivered queued so it comes after Put returns.
    void Put(const QString& host, const QString& localFile, const QString& remoteName,
             quint16 port = 69);
    // Stops a running transfer (sends an ERROR packet to the peer); its line and Finished(false)
    // are emitted before Abort returns.
    void Abort();
    bool IsRunning() const;

    // The defaults suit the devices; tests shorten them.
    void SetTimeouts(const TTftpTimeouts& timeouts);
    // How many packets the last transfer sent again after a time-out, the write request's included.
    int SentAgain() const { return m_sentAgain; }

signals:
    void Line(const QString& line); // "Transfer successful: N bytes in T s", or the error text
    void Progress(qint64 sent, qint64 total); // after each acknowledged block
    void Finished(bool ok);

private:
    void Begin();
    void OnLookedUp(const QHostInfo& info);
    void Connect(const QHostAddress& server);
    void OnReadyRead();
    // Reads and handles one answer; true when it moved the transfer on.
    bool ReadAnswer(bool announced);
    void OnTimeout();
    // When the current packet is sent again, or the transfer given up, on m_clock.
    qint64 DueMs() const;
    void Arm();
    void Handle(const TTftpPacket& packet, const QHostAddress& from, quint16 fromPort);
    bool IsFromPeer(const TTftpPacket& packet, const QHostAddress& from, quint16 fromPort);
    void OnAcknowledged(quint16 block);
    void SendNext();
    void SendCurrent();
    void SendError(quint16 code, const QString& text, const QHostAddress& to, quint16 toPort);
    void Stop(bool tellPeer);
    void End(bool ok, const QString& line);

    QString m_host;
    QString m_localFile;
    QString m_remoteName;
    quint16 m_port = 69;
    QByteArray m_data;
    QHostAddress m_server;
    quint16 m_peerPort = 0; // 0 until the server's answer names its transfer port
    int m_block = 0;        // the block awaiting its acknowledgement; 0 is the write request
    int m_lastBlock = 0;
    TTftpTimeouts m_timeouts;
    TRetransmitTimeout m_timeout;
    // Only a packet sent once tells its round trip: an answer to one sent twice may be the first's.
    bool m_sentOnce = false;
    int m_sentAgain = 0;
    int m_lookupId = -1;
    QUdpSocket* m_socket = nullptr;
    // Kept from block to block, so that sending and reading allocate nothing.
    QByteArray m_packet;
    QByteArray m_answer;
    QTimer* m_timer;
    QElapsedTimer m_clock;
    // On m_clock.
    qint64 m_firstSentMs = 0;
    qint64 m_sentAtNs = 0;
    qint64 m_timerDueMs = 0;
    bool m_reading = false;
    bool m_readsWait = false; // each read waits for the answer a little, see Connect
    bool m_running = false;
    quint64 m_run = 0;
};
