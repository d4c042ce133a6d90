#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// The demo: the program runs inside a private network of its own, in which the device simulator
// plays ten devices. Nothing the program sends can leave that network.
namespace Demo {

inline const QString Option = QStringLiteral("--demo");
inline const QString CaptionSuffix = QStringLiteral(" (demo)");

// The program's side of the demo network and the devices' addresses.
inline const QString ProgramAddress = QStringLiteral("192.168.1.10");
QStringList DeviceAddresses();

// The help of --demo: where the system offers no private network, it says that it needs Linux.
QString OptionDescription();

// --demo among the arguments, before a "--" that ends the options.
bool IsRequested(int argc, char* argv[]);

// The simulator's configuration of the ten devices, each in a namespace of its own.
QByteArray DeviceConfiguration();

// The ip commands that build the network: first those run in the program's own namespace, then
// one batch per device namespace.
QStringList ProgramSideCommands();
QStringList DeviceSideCommands(int device);
QString DeviceNamespace(int device);

// The running demo network; ending it ends the simulator. The namespaces belong to this process
// alone and vanish with it.
class TDemoNetwork
{
public:
    virtual ~TDemoNetwork() = default;
    // Where the devices keep what they receive by TFTP, one folder per device address.
    virtual QString StoreFolder() const = 0;
};

// Moves this process into a private network and starts the devices there; call it before
// anything starts a thread (the application object of the command line starts none).
// simulatorProgram empty: the simulator beside the executable. Throws EDovrelError saying why when
// the system allows no private network; the process is then still in its own network, so the caller
// must end.
std::unique_ptr<TDemoNetwork> StartDemoNetwork(const QString& simulatorProgram = QString());

} // namespace Demo
