#pragma once

#include "device/uAdapters.h"
#include "device/uDeviceDiscovery.h"
#include "device/uDeviceTable.h"
#include "device/uDeviceTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What one device search covers.
struct TDeviceSearchRequest
{
    TSearchScope Scope;
    // The adapters to search through; without them, every adapter that SearchAdapters lists when
    // the search starts.
    std::optional<QList<TAdapter>> Adapters;
    // Asked on the search's thread while it runs, so it reads what another thread sets.
    TStopRequest StopRequested;
};

// A device that the search found, with what its row tells besides the device's fields.
struct TSearchedDevice
{
    TXPortdef Entry;
    // A line each: that other devices answer at its address, how it was found, and that the
    // queries to it could not be pinned to its adapter.
    QStringList Notes;
    // Outside its adapter's subnet, or at an address that other devices answer at too.
    bool Warning = false;
};

// Everything a front end shows of one search.
struct TDeviceSearchResult
{
    enum TEnd
    {
        // The search ran its course, whether or not a device answered.
        Searched,
        // The discovery could not be sent, or its replies not read: Error says why.
        Failed,
        // Told to stop before its end.
        Stopped
    };

    TEnd End = Searched;
    QString Error;
    // In the order of their replies; with the notes below, only when the search ran its course.
    QList<TSearchedDevice> Devices;
    // A line each: the adapters through which the discovery could not be sent, the targets it
    // could not be sent to, and the single targets where no device answered.
    QStringList Failures;
    // The lines about the list as a whole: each device's unpinned adapter, then each shared
    // address once.
    QStringList Notes;
    // With no device found, why: what was searched, and where the replies come in.
    QStringList NoDevice;
};

// One device search, served to every front end: the adapters, the broadcast, the requests to the
// targets, both query rounds, and what the operator is told of it all. Run makes and closes its
// sockets itself and writes nothing that its caller reads meanwhile, so it may run on any thread.
class TDeviceSearchJob
{
public:
    // The type names of the settings file at settingsFilePath as it reads now serve every search
    // of the job.
    explicit TDeviceSearchJob(const QString& settingsFilePath);

    TDeviceSearchResult Run(const TDeviceSearchRequest& request) const;

private:
    TTypeNames m_typeNames;
};
