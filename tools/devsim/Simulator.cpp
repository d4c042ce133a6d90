#include "Simulator.h"

#include "NamespaceSocket.h"
#include "Replies.h"
#include "TftpServer.h"

#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <QUdpSocket>
#include <cstdio>
#include <optional>

namespace {

constexpr quint16 DevicePort = 30718;
constexpr int RestartDelayMs = 200;

void Warn(const QString& text)
{
    std::fprintf(stderr, "dovrel-devsim: %s\n", qPrintable(text));
}

// Runs the ip commands in the namespace as one batch, which stops at the first that fails; false,
// with ip's output reported, when one did.
bool RunIp(const QString& netns, const QStringList& commands)
{
    QProcess ip;
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(QStringLiteral("ip"),
             {QStringLiteral("-n"), netns, QStringLiteral("-batch"), QStringLiteral("-")});
    ip.write((commands.join(QLatin1Char('\n')) + QLatin1Char('\n')).toLatin1());
    ip.closeWriteChannel();
    if (ip.waitForFinished(5000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0)
        return true;
    Warn(QStringLiteral("ip -n %1 failed at %2: %3")
             .arg(netns, commands.join(QStringLiteral("; ")),
                  QString::fromLocal8Bit(ip.readAll()).trimmed()));
    return false;
}

// Limited broadcasts, the subnet's own and loopback's: what a device hears besides its address.
// Where the system does not tell a datagram's destination, everything counts.
bool IsBroadcastFor(const QHostAddress& destination, const TDeviceConfig& device)
{
    if (destination.isNull())
        return true;
    const quint32 to = destination.toIPv4Address();
    const quint32 hostBits = device.prefix >= 32 ? 0 : 0xFFFFFFFFu >> device.prefix;
    const bool loopback = device.ip.isInSubnet(QHostAddress::LocalHost, 8);
    return to == 0xFFFFFFFFu || to == (device.ip.toIPv4Address() | hostBits) ||
           (loopback && to == 0x7FFFFFFFu);
}

struct TFirmwareVersion
{
    quint8 major = 0;
    quint8 minor = 0;
    quint8 build = 0;
};

// An image whose first line is "version 4-6.00" carries firmware 4.6.00.
std::optional<TFirmwareVersion> FirmwareOfImage(const QByteArray& image)
{
    static const QRegularExpression line(
        QStringLiteral("^version (\\d{1,3})-(\\d{1,3})\\.(\\d{1,3})\\r?\\n"));
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(image.left(64)));
    if (!match.hasMatch())
        return std::nullopt;
    const int major = match.captured(1).toInt();
    const int minor = match.captured(2).toInt();
    const int build = match.captured(3).toInt();
    if (major > 255 || minor > 255 || build > 255)
        return std::nullopt;
    return TFirmwareVersion{quint8(major), quint8(minor), quint8(build)};
}

// "10.77.0.2 WRQ WEB1 10.77.0.1": the device, the request, the remote name and the sender.
QString TftpLogLine(const QHostAddress& device, const QHostAddress& peer, const QByteArray& packet)
{
    const quint16 opcode =
        packet.size() >= 2 ? quint16((quint8(packet.at(0)) << 8) | quint8(packet.at(1))) : 0;
    const QString request = opcode == 1   ? QStringLiteral("RRQ")
                            : opcode == 2 ? QStringLiteral("WRQ")
                                          : QString::number(opcode);
    const QString name = QString::fromLatin1(packet.mid(2).split('\0').value(0)).simplified();
    return QStringList{device.toString(), request, name.isEmpty() ? QStringLiteral("-") : name,
                       peer.toString()}
        .join(QLatin1Char(' '));
}

} // namespace

TSimulator::TSimulator(QList<TDeviceConfig> devices, QString logPath, QString storeFolder,
                       QString tftpLogPath)
    : m_logPath(std::move(logPath)), m_storeFolder(std::move(storeFolder)),
      m_tftpLogPath(std::move(tftpLogPath))
{
    for (TDeviceConfig& config : devices)
        m_devices.append(TDevice{std::move(config), nullptr});
}

bool TSimulator::start(QString* error)
{
    QMap<QString, QList<int>> byNamespace;
    for (int i = 0; i < m_devices.size(); ++i) {
        TDevice& device = m_devices[i];
        device.socket = open(device.config.netns, device.config.ip, error);
        if (!device.socket)
            return false;
        listen(device.socket, {i});
        if (!m_storeFolder.isEmpty() && !serveTftp(i, error))
            return false;
        if (device.config.takesArpAddress && !watchArpAssignment(i, error))
            return false;
        byNamespace[device.config.netns].append(i);
    }
    for (auto it = byNamespace.cbegin(); it != byNamespace.cend(); ++it) {
        QUdpSocket* listener = open(it.key(), QHostAddress(QHostAddress::AnyIPv4), error);
        if (!listener)
            return false;
        listen(listener, it.value());
    }
    return true;
}

QUdpSocket* TSimulator::open(const QString& netns, const QHostAddress& address, QString* error)
{
    QString reason;
    QUdpSocket* socket = OpenUdpSocket(netns, address, DevicePort, this, &reason);
    if (!socket)
        *error = netns.isEmpty() ? reason : QStringLiteral("%1 (in %2)").arg(reason, netns);
    return socket;
}

// A device's own socket hears what is sent to its address; the namespace's wildcard listener also
// hears what is sent to addresses no device holds (all of 127/8 is local), which no device takes.
void TSimulator::listen(QUdpSocket* socket, const QList<int>& devices)
{
    connect(socket, &QUdpSocket::readyRead, this, [this, socket, devices] {
        while (socket->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket->receiveDatagram();
            for (int device : devices) {
                if (socket == m_devices.at(device).socket ||
                    IsBroadcastFor(datagram.destinationAddress(), m_devices.at(device).config))
                    handle(device, datagram.data(), datagram.senderAddress(),
                           datagram.senderPort());
            }
        }
    });
}

void TSimulator::handle(int device, const QByteArray& request, const QHostAddress& sender,
                        quint16 senderPort)
{
    const TDeviceConfig& config = m_devices.at(device).config;
    switch (ClassifyRequest(request)) {
    case TRequest::Discovery:
        reply(device, DiscoveryReply(config), config.f6, sender, senderPort);
        break;
    case TRequest::Query:
        reply(device, QueryReply(config), config.e4, sender, senderPort);
        break;
    case TRequest::OldQuery:
        reply(device, OldQueryReply(config), config.e6, sender, senderPort);
        break;
    case TRequest::IpSetup:
        takeIpSetup(device, request);
        break;
    case TRequest::Other:
        break;
    }
}

void TSimulator::reply(int device, const QByteArray& reply, const TReplyFault& fault,
                       const QHostAddress& to, quint16 toPort)
{
    if (fault.silent)
        return;
    const QByteArray datagram = Shaped(reply, fault);
    // The socket is looked up when the reply leaves: the device may have moved meanwhile.
    auto send = [this, device, datagram, to, toPort, count = fault.count] {
        for (int copy = 0; copy < count; ++copy)
            m_devices.at(device).socket->writeDatagram(datagram, to, toPort);
    };
    if (fault.delayMs > 0)
        QTimer::singleShot(fault.delayMs, this, send);
    else
        send();
}

void TSimulator::takeIpSetup(int device, const QByteArray& command)
{
    const TDeviceConfig& config = m_devices.at(device).config;
    const QString line =
        QString::fromLatin1(command.toHex().toUpper()) + QLatin1Char(' ') + config.ip.toString();
    const std::optional<QHostAddress> address = IpSetupTarget(command, config.mac);
    if (!address || *address == config.ip || config.ignoresIpSetup) {
        log(m_logPath, line);
        return;
    }
    if (config.ipSetupRestartMs <= 0) {
        moveAddress(device, *address);
        log(m_logPath, line);
        return;
    }
    // A module that restarts to take the address is away meanwhile; the line tells that it is back.
    const QString netns = config.netns;
    const QString link = config.link;
    RunIp(netns, {QStringLiteral("link set %1 down").arg(link)});
    QTimer::singleShot(config.ipSetupRestartMs, this, [=, this, to = *address] {
        RunIp(netns, {QStringLiteral("link set %1 up").arg(link)});
        moveAddress(device, to);
        log(m_logPath, line);
    });
}

// On the device's link the old address goes first: deleting a primary address takes its
// secondaries along. The default route goes with the last address, so it is put back.
bool TSimulator::moveAddress(int index, const QHostAddress& to)
{
    TDevice& device = m_devices[index];
    const TDeviceConfig& config = device.config;
    const QString prefix = QStringLiteral("/%1").arg(config.prefix);
    if (!config.link.isEmpty() &&
        !RunIp(
            config.netns,
            {QStringLiteral("addr del %1%2 dev %3").arg(config.ip.toString(), prefix, config.link),
             QStringLiteral("addr add %1%2 dev %3").arg(to.toString(), prefix, config.link),
             QStringLiteral("route replace default dev %1").arg(config.link)}))
        return false;
    QString error;
    QUdpSocket* socket = open(config.netns, to, &error);
    if (!socket) {
        Warn(QStringLiteral("device %1 cannot move to %2: %3")
                 .arg(config.ip.toString(), to.toString(), error));
        return false;
    }
    device.socket->deleteLater();
    device.socket = socket;
    // A module serves TFTP at whatever address it has.
    if (device.tftp && !device.tftp->moveTo(to, storeFolderOf(to), &error))
        Warn(QStringLiteral("device %1 serves TFTP at its old address: %2")
                 .arg(config.ip.toString(), error));
    device.config.ip = to;
    listen(socket, {index});
    return true;
}

// A real module's link carries its MAC, so a static neighbour entry for it leads there.
bool TSimulator::watchArpAssignment(int index, QString* error)
{
    const TDeviceConfig& config = m_devices.at(index).config;
    const QString mac = QString::fromLatin1(config.mac.toHex(':'));
    if (!RunIp(config.netns,
               {QStringLiteral("link set dev %1 address %2").arg(config.link, mac)})) {
        *error = QStringLiteral("cannot give %1 the MAC %2").arg(config.link, mac);
        return false;
    }
    const int fd = OpenLinkCapture(config.netns, config.link, error);
    if (fd < 0)
        return false;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, index, fd] {
        for (const QByteArray& frame : ReadFrames(fd)) {
            const TDeviceConfig& device = m_devices.at(index).config;
            const auto address = ArpAssignTarget(frame, device.mac);
            if (address && *address != device.ip)
                moveAddress(index, *address);
        }
    });
    return true;
}

bool TSimulator::serveTftp(int index, QString* error)
{
    const TDeviceConfig& config = m_devices.at(index).config;
    auto* server = new TTftpServer(config.netns, config.ip, storeFolderOf(config.ip), this);
    if (!server->start(error))
        return false;
    m_devices[index].tftp = server;
    connect(server, &TTftpServer::requested, this,
            [this, index](const QHostAddress& peer, const QByteArray& packet) {
                log(m_tftpLogPath, TftpLogLine(m_devices.at(index).config.ip, peer, packet));
            });
    connect(server, &TTftpServer::stored, this,
            [this, index](const QString& remoteName, const QByteArray& data) {
                if (remoteName == QLatin1String("WEB1"))
                    restart(index);
                else if (remoteName == QLatin1String("X5"))
                    takeFirmware(index, data);
            });
    return true;
}

QString TSimulator::storeFolderOf(const QHostAddress& address) const
{
    return QDir(m_storeFolder).filePath(address.toString());
}

// A real module restarts after taking a web file: while its link is down nothing of it answers,
// ICMP echo included. Its last acknowledgement gets a moment to leave first.
void TSimulator::restart(int index)
{
    const TDeviceConfig& config = m_devices.at(index).config;
    if (config.restartMs <= 0)
        return;
    const QString netns = config.netns;
    const QString link = config.link;
    QTimer::singleShot(RestartDelayMs, this, [this, netns, link, away = config.restartMs] {
        RunIp(netns, {QStringLiteral("link set %1 down").arg(link)});
        QTimer::singleShot(away, this, [netns, link] {
            RunIp(netns, {QStringLiteral("link set %1 up").arg(link),
                          QStringLiteral("route replace default dev %1").arg(link)});
        });
    });
}

// A module reports the version of the firmware it took; an image of ours says which it is.
void TSimulator::takeFirmware(int index, const QByteArray& image)
{
    const std::optional<TFirmwareVersion> version = FirmwareOfImage(image);
    if (!version)
        return;
    TDeviceConfig& config = m_devices[index].config;
    config.major = version->major;
    config.minor = version->minor;
    config.build = version->build;
}

void TSimulator::log(const QString& path, const QString& line)
{
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::Append | QIODevice::Text) ||
        file.write((line + QLatin1Char('\n')).toLatin1()) < 0)
        Warn(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}
