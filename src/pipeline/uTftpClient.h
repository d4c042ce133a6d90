#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

class QUdpSocket;

// Sends one file to a TFTP server (RFC 1350 write request, octet mode, no options), driven by
// the event loop.
class TTftpClient : public QObject
{
    Q_OBJECT
public:
    explicit TTftpClient(QObject* parent = nullptr);
    ~TTftpClient() override; // aborts a running transfer silently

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

signals:
    void Line(const QString& line); // "Transfer successful: N bytes in T s", or the error text
    void Progress(qint64 sent, qint64 total); // after each acknowledged block
    void Finished(bool ok);

private:
    QUdpSocket* m_socket = nullptr;
    bool m_running = false;
};
