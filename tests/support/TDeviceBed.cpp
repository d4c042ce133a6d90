#include "support/TDeviceBed.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

constexpr int BridgedPrefix = 16;
constexpr int FirstHost = 2; // .1 is the client's
constexpr int ScriptTimeoutMs = 60000;
constexpr int ReadyTimeoutMs = 10000;

// Unique within this machine's runs: the PID, then a letter per bed of this process.
QString NextTag()
{
    static int beds = 0;
    return QStringLiteral("dvl%1%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QChar(u'a' + beds++ % 26));
}

QJsonObject FaultJson(const TReplyFault& fault)
{
    QJsonObject object;
    if (fault.silent)
        object.insert(QStringLiteral("silent"), true);
    if (fault.delayMs > 0)
        object.insert(QStringLiteral("delayMs"), fault.delayMs);
    if (fault.length >= 0)
        object.insert(QStringLiteral("length"), fault.length);
    if (fault.count != 1)
        object.insert(QStringLiteral("count"), fault.count);
    return object;
}

} // namespace

TDeviceBed::TDeviceBed(TMode mode) : m_mode(mode), m_tag(NextTag())
{
    if (m_mode == TMode::Bridged)
        m_adapters.append(QStringLiteral("%1/%2").arg(clientIP()).arg(BridgedPrefix));
    m_simulator.setProgram(simulatorProgram());
}

QString TDeviceBed::simulatorProgram()
{
    return QStringLiteral(DOVREL_DEVSIM);
}

TDeviceBed::~TDeviceBed()
{
    stopSimulator();
    leaveClient();
    if (m_built)
        runBedScript({QStringLiteral("down"), m_tag});
}

void TDeviceBed::addDevice(const TSimDevice& device)
{
    TSimDevice filled = device;
    fillIn(filled, m_devices.size());
    m_devices.append(filled);
}

int TDeviceBed::addAdapter(int segment, const QString& cidr)
{
    m_adapters.append(QStringLiteral("%1:%2").arg(segment).arg(cidr));
    return int(m_adapters.size()) - 1;
}

void TDeviceBed::addRouter()
{
    m_router = true;
}

// The bed script names the client's links TAGc, TAGc1, TAGc2, ...
QString TDeviceBed::adapterName(int index) const
{
    return m_tag + QLatin1Char('c') + (index > 0 ? QString::number(index) : QString());
}

bool TDeviceBed::blockSendingFrom(const QString& address)
{
    QProcess ip;
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(QStringLiteral("ip"),
             {QStringLiteral("-n"), clientNamespace(), QStringLiteral("xfrm"),
              QStringLiteral("policy"), QStringLiteral("add"), QStringLiteral("dir"),
              QStringLiteral("out"), QStringLiteral("src"), address + QStringLiteral("/32"),
              QStringLiteral("dst"), QStringLiteral("0.0.0.0/0"), QStringLiteral("action"),
              QStringLiteral("block")});
    if (ip.waitForFinished() && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0)
        return true;
    m_error = QStringLiteral("ip xfrm policy add failed: ") +
              QString::fromLocal8Bit(ip.readAll()).trimmed();
    return false;
}

bool TDeviceBed::setLoss(int percent)
{
    return runBedScript({QStringLiteral("loss"), m_tag, QString::number(percent)});
}

QString TDeviceBed::clientIP() const
{
    return m_mode == TMode::Bridged ? QStringLiteral("10.77.0.1") : QStringLiteral("127.0.0.1");
}

void TDeviceBed::fillIn(TSimDevice& device, int index) const
{
    const int host = FirstHost + index;
    if (device.ip.isEmpty()) {
        device.ip = m_mode == TMode::Bridged
                        ? QStringLiteral("10.77.%1.%2").arg(host >> 8).arg(host & 0xFF)
                        : QStringLiteral("127.0.%1.%2").arg(host >> 8).arg(host & 0xFF);
    }
    // Locally administered addresses, so no maker's range is borrowed.
    if (device.mac.isEmpty()) {
        device.mac = QStringLiteral("02-00-00-00-%1-%2")
                         .arg(host >> 8, 2, 16, QLatin1Char('0'))
                         .arg(host & 0xFF, 2, 16, QLatin1Char('0'))
                         .toUpper();
    }
}

QString TDeviceBed::namespaceOf(int index) const
{
    return m_mode == TMode::Bridged ? QStringLiteral("%1d%2").arg(m_tag).arg(index + 1)
                                    : m_tag + QStringLiteral("lo");
}

QString TDeviceBed::clientNamespace() const
{
    return m_mode == TMode::Bridged ? m_tag + QStringLiteral("cl") : namespaceOf(0);
}

// The bed script names a device's link after its namespace.
QString TDeviceBed::linkOf(int index) const
{
    return m_mode == TMode::Bridged ? namespaceOf(index) : QString();
}

bool TDeviceBed::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_dir.errorString();
        return false;
    }
    QStringList arguments;
    if (m_mode == TMode::Bridged) {
        arguments = {QStringLiteral("up"), m_tag};
        if (m_router) {
            arguments << QStringLiteral("--router")
                      << QStringLiteral("%1/%2,%3:10.2.0.1/24")
                             .arg(RouterAddress)
                             .arg(BridgedPrefix)
                             .arg(RoutedSegment);
        }
        arguments.append(m_adapters.join(QLatin1Char(',')));
        for (const TSimDevice& device : std::as_const(m_devices))
            arguments.append(
                QStringLiteral("%1:%2/%3").arg(device.segment).arg(device.ip).arg(device.prefix));
    } else {
        arguments = {QStringLiteral("loopback"), m_tag};
    }
    m_built = true;
    QList<int> all;
    for (int i = 0; i < m_devices.size(); ++i)
        all.append(i);
    return runBedScript(arguments) && writeConfig(all) && startSimulator() && enterClient();
}

bool TDeviceBed::restart(const QList<int>& playing)
{
    stopSimulator();
    return writeConfig(playing) && startSimulator();
}

bool TDeviceBed::runBedScript(const QStringList& arguments)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"),
                 QStringList{QStringLiteral(DOVREL_BED_SCRIPT)} + arguments);
    const bool ended = script.waitForFinished(ScriptTimeoutMs);
    if (ended && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0)
        return true;
    m_error = QStringLiteral("dvl-bed.sh %1 failed: %2")
                  .arg(arguments.join(QLatin1Char(' ')),
                       QString::fromLocal8Bit(script.readAll()).trimmed());
    return false;
}

bool TDeviceBed::writeConfig(const QList<int>& playing)
{
    QJsonArray devices;
    for (int index : playing) {
        const TSimDevice& device = m_devices.at(index);
        QJsonObject object{{"ip", device.ip},
                           {"mac", device.mac},
                           {"type", device.type},
                           {"major", device.major},
                           {"minor", device.minor},
                           {"build", device.build},
                           {"subtype", device.subtype},
                           {"description", QString::fromLatin1(device.description)},
                           {"netns", namespaceOf(index)},
                           {"F6", FaultJson(device.f6)},
                           {"E4", FaultJson(device.e4)},
                           {"E6", FaultJson(device.e6)}};
        if (device.ipSetupRestartMs > 0)
            object.insert(QStringLiteral("ipSetupRestartMs"), device.ipSetupRestartMs);
        if (device.ignoresIpSetup)
            object.insert(QStringLiteral("ignoresIpSetup"), true);
        if (device.takesArpAddress)
            object.insert(QStringLiteral("takesArpAddress"), true);
        if (m_mode == TMode::Bridged) {
            object.insert(QStringLiteral("link"), linkOf(index));
            object.insert(QStringLiteral("prefix"), device.prefix);
        }
        devices.append(object);
    }
    QFile file(m_dir.filePath(QStringLiteral("devices.json")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
        file.write(QJsonDocument(QJsonObject{{"devices", devices}}).toJson()) >= 0)
        return true;
    m_error = file.fileName() + QStringLiteral(": ") + file.errorString();
    return false;
}

bool TDeviceBed::startSimulator()
{
    m_simulator.setArguments(
        {QStringLiteral("--config"), m_dir.filePath(QStringLiteral("devices.json")),
         QStringLiteral("--log"), m_dir.filePath(QStringLiteral("ipsetup.log"))});
    m_simulator.start();
    const QDeadlineTimer deadline(ReadyTimeoutMs);
    while (!m_simulator.canReadLine() && m_simulator.state() != QProcess::NotRunning &&
           !deadline.hasExpired())
        m_simulator.waitForReadyRead(int(deadline.remainingTime()));
    if (m_simulator.readLine().trimmed() == "ready")
        return true;
    m_error = QStringLiteral("dovrel-devsim did not start: ") +
              QString::fromLocal8Bit(m_simulator.readAllStandardError()).trimmed();
    stopSimulator();
    return false;
}

void TDeviceBed::stopSimulator()
{
    if (m_simulator.state() == QProcess::NotRunning)
        return;
    m_simulator.terminate();
    if (!m_simulator.waitForFinished(5000)) {
        m_simulator.kill();
        m_simulator.waitForFinished();
    }
    // What went wrong in the devices (a move that failed) belongs in the test's output.
    const QByteArray complaints = m_simulator.readAllStandardError().trimmed();
    if (!complaints.isEmpty())
        qWarning("%s", complaints.constData());
}

QStringList TDeviceBed::ipSetupLog() const
{
    QFile file(m_dir.filePath(QStringLiteral("ipsetup.log")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList TDeviceBed::addressesOf(int index) const
{
    if (m_mode != TMode::Bridged)
        return {};
    QProcess ip;
    ip.start(QStringLiteral("ip"), {QStringLiteral("-n"), namespaceOf(index), QStringLiteral("-4"),
                                    QStringLiteral("-o"), QStringLiteral("addr"),
                                    QStringLiteral("show"), QStringLiteral("dev"), linkOf(index)});
    ip.waitForFinished();
    static const QRegularExpression inet(QStringLiteral("inet (\\d+\\.\\d+\\.\\d+\\.\\d+)/"));
    QStringList addresses;
    auto matches = inet.globalMatch(QString::fromLatin1(ip.readAllStandardOutput()));
    while (matches.hasNext())
        addresses.append(matches.next().captured(1));
    return addresses;
}

#ifdef Q_OS_LINUX
bool TDeviceBed::enterClient()
{
    const QString problem = m_client.Enter(clientNamespace());
    if (!problem.isEmpty())
        m_error = problem;
    return problem.isEmpty();
}

void TDeviceBed::leaveClient()
{
    m_client.Leave();
}
#else
bool TDeviceBed::enterClient()
{
    m_error = QStringLiteral("the device bed needs Linux network namespaces");
    return false;
}

void TDeviceBed::leaveClient() {}
#endif

bool TDeviceBed::start(const QList<TSimDevice>& devices)
{
    for (const TSimDevice& device : devices)
        addDevice(device);
    if (start())
        return true;
    qWarning("%s", qPrintable(error()));
    return false;
}

TSimDevice Device(int type, int major, int minor, int build, int subtype, const QByteArray& text)
{
    TSimDevice device;
    device.type = type;
    device.major = major;
    device.minor = minor;
    device.build = build;
    device.subtype = subtype;
    device.description = text;
    return device;
}

void AddSegmentAdapters(TDeviceBed& bed)
{
    bed.addAdapter(1, OtherSegmentAdapter);
    bed.addAdapter(0, SameSegmentAdapter);
}

TSimDevice OnOtherSegment(TSimDevice device, const QString& ip)
{
    device.ip = ip;
    device.segment = 1;
    device.prefix = 24;
    return device;
}

TSimDevice BehindRouter(TSimDevice device, const QString& ip)
{
    device.ip = ip;
    device.segment = RoutedSegment;
    device.prefix = 24;
    return device;
}
