#include "pipeline/uTftpClient.h"

#include <QUdpSocket>

TTftpClient::TTftpClient(QObject* parent) : QObject(parent) {}

TTftpClient::~TTftpClient() = default;

void TTftpClient::Put(const QString&, const QString&, const QString&, quint16) {}

void TTftpClient::Abort() {}

bool TTftpClient::IsRunning() const
{
    return m_running;
}
