#pragma once

#include "devsim/DeviceConfig.h"

#include <QList>
#include <QString>

// The device bed that the run of the tests made outside the test program, as it hands it over
// through the environment (the Wine run does, through Wine's registry, for the Windows build,
// which cannot make a bed of its own): the simulator's configuration, which holds the devices as
// they stand when the tests start, the simulator's store of the files it took, the client's
// adapter on the bed, and the devices that the window tests may change.
class TOutsideBed
{
public:
    // Reads the bed that the environment names.
    TOutsideBed();

    // Whether the environment names a bed at all.
    bool Given() const { return m_given; }
    // What is wrong with the bed it names; empty when the bed is whole.
    QString Problem() const { return m_problem; }

    const QList<TDeviceConfig>& Devices() const { return m_devices; }
    // The device of that address; none when the bed holds none there.
    const TDeviceConfig* Device(const QString& ip) const;
    // The file a device took under its remote name ("X5", "WEB1"), from the simulator's store.
    QString StoredFile(const QString& ip, const QString& remoteName) const;

    // The client's adapter: its name as the system shows it, and "192.168.1.10/24".
    QString AdapterName() const { return m_adapterName; }
    QString AdapterAddress() const { return m_adapterAddress; }
    // The device whose address the change-IP window may change, and the free address it may
    // give it; the device is to be back at its own address when the test ends.
    QString MovableIP() const { return m_movableIP; }
    QString FreeIP() const { return m_freeIP; }
    // The device that the upload window may upload to; it restarts after taking a web file.
    QString UploadIP() const { return m_uploadIP; }

private:
    QString Read(const char* name);

    bool m_given = false;
    QString m_problem;
    QList<TDeviceConfig> m_devices;
    QString m_store;
    QString m_adapterName;
    QString m_adapterAddress;
    QString m_movableIP;
    QString m_freeIP;
    QString m_uploadIP;
};

// Six bytes of a MAC as the windows show them: "02-00-00-00-01-54".
QString MacText(const QByteArray& mac);

// For a test case that needs the outside bed: skips it when none is given, as where the tests run
// outside the run that makes one, and fails it when the given one cannot be used.
#define REQUIRE_OUTSIDE_BED(bed)                                                                   \
    do {                                                                                           \
        if (!(bed).Given())                                                                        \
            QSKIP("no device bed is given from outside (DOVREL_BED_DEVICES is not set): the "      \
                  "Wine run of the Windows tests makes one and names it");                         \
        if (!(bed).Problem().isEmpty())                                                            \
            QFAIL(qPrintable(QStringLiteral("the device bed given from outside: ") +               \
                             (bed).Problem()));                                                    \
    } while (false)
