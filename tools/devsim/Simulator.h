#pragma once

#include "DeviceConfig.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class QUdpSocket;
class TTftpServer;

// Plays the configured devices: one wildcard listener per namespace hears the broadcasts, one
// socket per device on its own address hears the queries sent to it and sends every reply.
class TSimulator : public QObject
{
    Q_OBJECT

public:
    // With a store folder every device also takes TFTP uploads into storeFolder/<its address>,
    // and every TFTP request it hears is appended to tftpLogPath when that is given.
    TSimulator(QList<TDeviceConfig> devices, QString logPath, QString storeFolder,
               QString tftpLogPath);

    // Opens every socket; false with error set when one cannot be opened.
    bool start(QString* error);

private:
    struct TDevice
    {
        TDeviceConfig config;
        QUdpSocket* socket = nullptr;
        TTftpServer* tftp = nullptr;
    };

    QUdpSocket* open(const QString& netns, const QHostAddress& address, QString* error);
    void listen(QUdpSocket* socket, const QList<int>& devices);
    void handle(int device, const QByteArray& request, const QHostAddress& sender,
                quint16 senderPort);
    void reply(int device, const QByteArray& reply, const TReplyFault& fault,
               const QHostAddress& to, quint16 toPort);
    void takeIpSetup(int device, const QByteArray& command);
    bool moveAddress(int index, const QHostAddress& to);
    bool serveTftp(int index, QString* error);
    QString storeFolderOf(const QHostAddress& address) const;
    bool watchArpAssignment(int index, QString* error);
    void restart(int index);
    void takeFirmware(int index, const QByteArray& image);
    void log(const QString& path, const QString& line);

    QList<TDevice> m_devices;
    QString m_logPath;
    QString m_storeFolder;
    QString m_tftpLogPath;
};
