#include "util/uDemoNetwork.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <iterator>

namespace Demo {

namespace {

const QString Bridge = QStringLiteral("dvlbr");
const QString DeviceLink = QStringLiteral("eth0");
constexpr int Prefix = 24;
constexpr int FirstDeviceHost = 50;
constexpr int RestartMs = 4000;

struct TDemoDevice
{
    int type;
    int major;
    int minor;
    int build;
    int subtype;
    const char* description;
    // The faults of the replies, in the simulator's terms.
    const char* faults;
};

// Every kind the device list can show: the description from the first reply on newer firmware
// of types 1 and 4, from the second on older firmware and on the other types; a device that
// answers only the broadcast, and one whose type reply is a byte short.
const TDemoDevice Devices[] = {
    {1, 4, 5, 3, 0, "Boiler room", ""},
    {1, 4, 4, 12, 1, "Cold store", ""},
    {1, 4, 6, 0, 9, "Greenhouse north", ""},
    {4, 4, 2, 0, 7, "Water tank level", ""},
    {4, 4, 1, 7, 5, "Pump station", ""},
    {2, 6, 0, 1, 0, "LAN adapter hall B", ""},
    {3, 5, 1, 2, 0, "Data logger line 1", ""},
    {5, 5, 2, 10, 0, "Data logger line 2", ""},
    {1, 4, 5, 0, 4, "Answers only the search",
     R"({"E4": {"silent": true}, "E6": {"silent": true}})"},
    {4, 4, 3, 1, 6, "Short type reply", R"({"E4": {"length": 129}})"},
};
constexpr int DeviceCount = int(std::size(Devices));

QString DeviceAddress(int device)
{
    return QStringLiteral("192.168.1.%1").arg(FirstDeviceHost + device);
}

QString OuterLink(int device)
{
    return QStringLiteral("dvlp%1").arg(device + 1);
}

QJsonObject DeviceEntry(int device)
{
    const TDemoDevice& demo = Devices[device];
    QJsonObject entry = std::strlen(demo.faults) > 0 ? QJsonDocument::fromJson(demo.faults).object()
                                                     : QJsonObject();
    entry.insert(QStringLiteral("ip"), DeviceAddress(device));
    entry.insert(QStringLiteral("prefix"), Prefix);
    entry.insert(QStringLiteral("mac"), QStringLiteral("02-00-5E-D0-10-%1")
                                            .arg(FirstDeviceHost + device, 2, 16, QLatin1Char('0'))
                                            .toUpper());
    entry.insert(QStringLiteral("type"), demo.type);
    entry.insert(QStringLiteral("major"), demo.major);
    entry.insert(QStringLiteral("minor"), demo.minor);
    entry.insert(QStringLiteral("build"), demo.build);
    entry.insert(QStringLiteral("subtype"), demo.subtype);
    entry.insert(QStringLiteral("description"), QString::fromLatin1(demo.description));
    entry.insert(QStringLiteral("netns"), DeviceNamespace(device));
    entry.insert(QStringLiteral("link"), DeviceLink);
    entry.insert(QStringLiteral("restartMs"), RestartMs);
    // As a module does, it takes the address of a connection request to its MAC (the ARP way).
    entry.insert(QStringLiteral("takesArpAddress"), true);
    return entry;
}

} // namespace

QStringList DeviceAddresses()
{
    QStringList addresses;
    for (int device = 0; device < DeviceCount; ++device)
        addresses.append(DeviceAddress(device));
    return addresses;
}

bool IsRequested(int argc, char* argv[])
{
    for (int i = 1; i < argc && QLatin1String(argv[i]) != QLatin1String("--"); ++i) {
        if (Option == QLatin1String(argv[i]))
            return true;
    }
    return false;
}

QByteArray DeviceConfiguration()
{
    QJsonArray devices;
    for (int device = 0; device < DeviceCount; ++device)
        devices.append(DeviceEntry(device));
    return QJsonDocument(QJsonObject{{QStringLiteral("devices"), devices}}).toJson();
}

QString DeviceNamespace(int device)
{
    return QStringLiteral("dvl-demo-%1").arg(device + 1);
}

// The program's namespace holds the bridge itself, and its default route leads onto it, so the
// broadcast to 255.255.255.255 reaches every device.
QStringList ProgramSideCommands()
{
    QStringList commands{
        QStringLiteral("link set lo up"),
        QStringLiteral("link add %1 type bridge").arg(Bridge),
        QStringLiteral("addr add %1/%2 dev %3").arg(ProgramAddress).arg(Prefix).arg(Bridge),
        QStringLiteral("link set %1 up").arg(Bridge),
        QStringLiteral("route add default dev %1").arg(Bridge),
    };
    for (int device = 0; device < DeviceCount; ++device) {
        commands << QStringLiteral("netns add %1").arg(DeviceNamespace(device))
                 << QStringLiteral("link add %1 type veth peer name %2 netns %3")
                        .arg(OuterLink(device), DeviceLink, DeviceNamespace(device))
                 << QStringLiteral("link set %1 master %2 up").arg(OuterLink(device), Bridge);
    }
    return commands;
}

QStringList DeviceSideCommands(int device)
{
    return {
        QStringLiteral("link set lo up"),
        QStringLiteral("addr add %1/%2 dev %3")
            .arg(DeviceAddress(device))
            .arg(Prefix)
            .arg(DeviceLink),
        QStringLiteral("link set %1 up").arg(DeviceLink),
        QStringLiteral("route add default dev %1").arg(DeviceLink),
    };
}

} // namespace Demo
