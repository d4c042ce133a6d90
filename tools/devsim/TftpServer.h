#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QUdpSocket;

// A device's TFTP server: takes write requests (RFC 1350, octet mode) on the device's address,
// port 69, and stores each file whole under folder/<remote name> once its last block is in.
class TTftpServer : public QObject
{
    Q_OBJECT

public:
    TTftpServer(QString netns, QHostAddress address, QString folder, QObject* parent);
    ~TTftpServer() override;

    // Opens port 69; false with error set when it cannot be opened.
    bool start(QString* error);
    // Serves at a new address from now on, into another folder, as a module that took a new
    // address does; a transfer under way stays where it began. False, with error set, when the
    // new port cannot be opened: the old one then serves on.
    bool moveTo(const QHostAddress& address, const QString& folder, QString* error);

signals:
    // Every request that reaches port 69, before it is taken or refused.
    void requested(const QHostAddress& peer, const QByteArray& packet);
    void stored(const QString& remoteName, const QByteArray& data);

private:
    struct TTransfer;

    void takeRequest();
    void startTransfer(const QByteArray& request, const QHostAddress& peer, quint16 peerPort);
    void takeData(TTransfer* transfer);
    bool store(TTransfer* transfer);
    void drop(TTransfer* transfer);

    QString m_netns;
    QHostAddress m_address;
    QString m_folder;
    QUdpSocket* m_socket = nullptr;
    QList<TTransfer*> m_transfers;
};
