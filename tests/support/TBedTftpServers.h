#pragma once

#include <QString>

#include <memory>
#include <vector>

class QProcess;
class QTemporaryDir;
class TDeviceBed;

// TFTP servers (tftpd-hpa) for the simulated devices of a bridged bed, one in each device's
// namespace on the device's address, each keeping what it is sent in a folder of its own. They
// are stopped with the object.
class TBedTftpServers
{
public:
    TBedTftpServers();
    ~TBedTftpServers();
    TBedTftpServers(const TBedTftpServers&) = delete;
    TBedTftpServers& operator=(const TBedTftpServers&) = delete;

    // Starts the server of device index and waits until it answers; empty when it does, else
    // what went wrong. Only one bed of this process may be up.
    QString Start(TDeviceBed& bed, int index);
    // The folder of the n-th server started.
    QString Served(int n) const;
    // Stops every transfer that the n-th server runs now, as a device busy with its flash stops
    // answering, or lets them go on again; false when it has none to hold.
    bool HoldTransfers(int n, bool held);

private:
    std::vector<std::unique_ptr<QProcess>> m_servers;
    std::vector<std::unique_ptr<QTemporaryDir>> m_served;
};
