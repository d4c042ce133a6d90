#pragma once

#include "device/uDeviceList.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>

class TConsole;

// What the options ask for, checked, before any device is asked.
struct TDeviceChoice
{
    // --ip and the lists, in their order; empty when a search is to find the devices.
    QList<TListedDevice> Listed;
    bool Search = false;
    TDeviceFilter Filter;
};

// The devices a multi-device command serves: --ip, --from FILE, the filters --type and
// --firmware-below on those lists or on a fresh search, and --all for every device found.
class TDeviceOptions
{
public:
    void AddTo(QCommandLineParser& parser) const;
    // Throws EUsageError for bad input: addresses, lists, a type that the type names of the
    // settings file and the lists do not know, a version that is none.
    TDeviceChoice Choose(const QCommandLineParser& parser, const QString& settingsFile) const;
    // The devices, each once, and those the filter's version left out; the search, when the
    // choice needs one, goes through every adapter. Says on standard error what it left out,
    // and why no device is to be served.
    static TDeviceSelection Select(const TDeviceChoice& choice, const QString& settingsFile,
                                   TConsole& console);

private:
    const QCommandLineOption m_ip{QStringLiteral("ip"),
                                  QStringLiteral("The device's address; repeat for several."),
                                  QStringLiteral("IP")};
    const QCommandLineOption m_from{
        QStringLiteral("from"),
        QStringLiteral("Devices from FILE: the output of find --json or find --csv, or one "
                       "address a line (# begins a comment)."),
        QStringLiteral("FILE")};
    const QCommandLineOption m_type{
        QStringLiteral("type"),
        QStringLiteral("Only devices of type NAME, as the type column reads."),
        QStringLiteral("NAME")};
    const QCommandLineOption m_firmwareBelow{
        QStringLiteral("firmware-below"),
        QStringLiteral("Only devices whose firmware is older than VERSION (as 1-4-10.00)."),
        QStringLiteral("VERSION")};
    const QCommandLineOption m_all{
        QStringLiteral("all"),
        QStringLiteral("Without --ip, --from or a filter: every device that a search finds.")};
};

// --max-fail K: the number of failed devices after which no further device is started; 0 for
// no limit.
QCommandLineOption MaxFailOption();
int MaxFail(const QCommandLineParser& parser, const QCommandLineOption& option);
