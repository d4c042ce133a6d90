#pragma once

#include "devsim/ReplyFault.h"
#include "support/TestNetns.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// One device for dovrel-devsim; an empty ip or mac is filled in by the bed.
struct TSimDevice
{
    QString ip;
    QString mac;
    int type = 1;
    int major = 4;
    int minor = 5;
    int build = 0;
    int subtype = 0;
    QByteArray description;
    // Bridged only: the segment whose bridge the device's link joins, and the prefix length of
    // its address there.
    int segment = 0;
    int prefix = 16;
    TReplyFault f6; // discovery
    TReplyFault e4; // type and version, and the description on newer firmware
    TReplyFault e6; // description on older firmware
    // Away this long (its link down) before it answers at a new address; Bridged only.
    int ipSetupRestartMs = 0;
    // Keeps its address whatever IP-SETUP command it hears.
    bool ignoresIpSetup = false;
    // Takes the address of the first TCP connection request to its MAC (the ARP way); Bridged
    // only. Its link then carries its MAC.
    bool takesArpAddress = false;
};

// A device of that type, firmware version, subtype and description.
TSimDevice Device(int type, int major, int minor, int build, int subtype, const QByteArray& text);

// Network namespaces with simulated devices in them, and this thread inside as their client:
// from start() on, the sockets this thread opens (and the processes it starts) are in the bed,
// where a broadcast to 255.255.255.255 reaches every device. The destructor takes it all down.
class TDeviceBed
{
public:
    enum class TMode
    {
        Loopback, // one namespace, devices on 127.0.0.2, 127.0.0.3, ...
        Bridged   // one namespace per device on a bridge, devices on 10.77.0.2, ...
    };

    explicit TDeviceBed(TMode mode = TMode::Bridged);
    ~TDeviceBed();
    TDeviceBed(const TDeviceBed&) = delete;
    TDeviceBed& operator=(const TDeviceBed&) = delete;

    void addDevice(const TSimDevice& device);
    // Bridged only, before start: one more adapter of the client, on that segment, with an
    // address and prefix ("192.168.5.10/24"); gives its index. Adapter 0, 10.77.0.1/16 on
    // segment 0, is always there and carries the client's default route.
    int addAdapter(int segment, const QString& cidr);
    // Bridged only, before start: a router between segment 0 (RouterAddress) and RoutedSegment
    // (10.2.0.1/24), through which the client's default route leads; it forwards no broadcast.
    void addRouter();
    // Builds the namespaces, starts the simulator and enters the client's namespace.
    bool start();
    // Adds the devices and starts; false, with the bed's error on the test's log, when it fails.
    bool start(const QList<TSimDevice>& devices);
    // Plays only the listed devices from now on, with their present settings.
    bool restart(const QList<int>& playing);
    QString error() const { return m_error; }

    int deviceCount() const { return m_devices.size(); }
    TSimDevice& device(int index) { return m_devices[index]; }
    QString clientIP() const;
    // The name of the client's adapter of that index inside its namespace.
    QString adapterName(int index) const;
    // Makes every datagram that the client sends from that address fail (an IPsec policy that
    // blocks them), while the adapter stays up and keeps its address; false when ip fails.
    bool blockSendingFrom(const QString& address);
    // Bridged only, after start: drops percent in 100 of the UDP and ICMP datagrams that cross the
    // bed's bridges, each way and at random, as a lossy link does (the senders see no error); 0
    // drops none again.
    bool setLoss(int percent);
    static QString simulatorProgram();

    // The IP-SETUP log: "<command in hex> <address of the device that heard it>" per line.
    QStringList ipSetupLog() const;
    // The IPv4 addresses on device index's link; Bridged only.
    QStringList addressesOf(int index) const;

    // Names under /run/netns, for programs a test starts there with "ip netns exec".
    QString namespaceOf(int index) const;
    QString clientNamespace() const;

private:
    QString linkOf(int index) const;
    void fillIn(TSimDevice& device, int index) const;
    bool runBedScript(const QStringList& arguments);
    bool writeConfig(const QList<int>& playing);
    bool startSimulator();
    void stopSimulator();
    bool enterClient();
    void leaveClient();

    TMode m_mode;
    QString m_tag;
    QList<TSimDevice> m_devices;
    QStringList m_adapters;
    bool m_router = false;
    QTemporaryDir m_dir;
    QProcess m_simulator;
    QString m_error;
    bool m_built = false;
    TNetnsVisit m_client;
};

// The bed of the tests of several adapters: besides adapter 0 (10.77.0.1/16 on segment 0, with
// the default route), adapter 1 on segment 1 and adapter 2 on segment 0 again.
inline const QString OtherSegmentAdapter = QStringLiteral("192.168.5.10/24");
inline const QString SameSegmentAdapter = QStringLiteral("10.77.0.200/16");
void AddSegmentAdapters(TDeviceBed& bed);
// The device on segment 1 at ip/24: in adapter 1's subnet, or for 10.9.9.9 in none.
TSimDevice OnOtherSegment(TSimDevice device, const QString& ip);

// The segment behind the router of addRouter, and the router's address on the client's segment.
inline constexpr int RoutedSegment = 2;
inline const QString RoutedNetwork = QStringLiteral("10.2.0.0/24");
inline const QString RouterAddress = QStringLiteral("10.77.0.254");
// The device behind the router at ip/24 (an address in RoutedNetwork).
TSimDevice BehindRouter(TSimDevice device, const QString& ip);
