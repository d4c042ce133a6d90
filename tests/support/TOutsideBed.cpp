/*
 * Turns the DOVREL_BED_ environment variables into a description of a device bed. The constructor
 * reads the variables and then loads the configuration they name; a missing variable or an
 * unreadable configuration ends as text in m_problem, which callers must look at before using the
 * rest. The lookups work on the list loaded then.
 */
#include "support/TOutsideBed.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <stdexcept>

TOutsideBed::TOutsideBed() : m_given(qEnvironmentVariableIsSet("DOVREL_BED_DEVICES"))
{
    if (!m_given)
        return;
    const QString config = Read("DOVREL_BED_DEVICES");
    m_store = Read("DOVREL_BED_STORE");
    m_adapterName = Read("DOVREL_BED_ADAPTER_NAME");
    m_adapterAddress = Read("DOVREL_BED_ADAPTER");
    // "192.168.1.54 192.168.1.64": the device, then the address it may take.
    const QStringList movable = Read("DOVREL_BED_SET_IP").split(QLatin1Char(' '));
    m_movableIP = movable.value(0);
    m_freeIP = movable.value(1);
    m_uploadIP = Read("DOVREL_BED_UPLOAD");
    // The configuration is opened only when all six variables have a value.
    if (!m_problem.isEmpty())
        return;
    QFile file(config);
    if (!file.open(QIODevice::ReadOnly)) {
        m_problem = config + QStringLiteral(": ") + file.errorString();
        return;
    }
    try {
        m_devices = LoadDeviceConfig(file.readAll());
    } catch (const std::runtime_error& error) {
        m_problem = config + QStringLiteral(": ") + QString::fromStdString(error.what());
        return;
    }
    for (const QString& ip : {m_movableIP, m_uploadIP}) {
        if (!Device(ip))
            m_problem = config + QStringLiteral(" holds no device at ") + ip;
    }
}

QString TOutsideBed::Read(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    // An empty value counts as unset, and the first gap is kept: with the store and the upload
    // variables both missing, the store's is reported.
    if (value.isEmpty() && m_problem.isEmpty())
        m_problem = QStringLiteral("%1 is not set").arg(QLatin1String(name));
    return value;
}

// The result points into m_devices, so it must not outlive this object. The comparison is by text,
// so ip has to be spelled as toString() writes it.
const TDeviceConfig* TOutsideBed::Device(const QString& ip) const
{
    const auto found =
        std::find_if(m_devices.cbegin(), m_devices.cend(),
                     [&](const TDeviceConfig& device) { return device.ip.toString() == ip; });
    return found == m_devices.cend() ? nullptr : &*found;
}

QString TOutsideBed::StoredFile(const QString& ip, const QString& remoteName) const
{
    return QDir(m_store).filePath(ip + QLatin1Char('/') + remoteName);
}

QString MacText(const QByteArray& mac)
{
    return QString::fromLatin1(mac.toHex('-').toUpper());
}
