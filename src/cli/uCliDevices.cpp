#include "cli/uCliDevices.h"

#include "cli/uCliCommand.h"
#include "cli/uCliFind.h"
#include "cli/uConsole.h"
#include "device/uAdapters.h"
#include "device/uDeviceDiscovery.h"
#include "device/uDeviceTypes.h"
#include "util/uErrors.h"
#include "util/uPlatform.h"

void TDeviceOptions::AddTo(QCommandLineParser& parser) const
{
    parser.addOptions({m_ip, m_from, m_type, m_firmwareBelow, m_all});
}

TDeviceChoice TDeviceOptions::Choose(const QCommandLineParser& parser,
                                     const QString& settingsFile) const
{
    const QStringList ips = parser.values(m_ip);
    for (const QString& address : ips) {
        RequireIP(address);
        if (ips.count(address) > 1)
            throw EUsageError(QStringLiteral("device given twice: \"%1\"").arg(address));
    }
    TDeviceChoice choice;
    TDeviceFilter& filter = choice.Filter;
    filter.Type = parser.value(m_type);
    if (parser.isSet(m_firmwareBelow)) {
        filter.FirmwareBelow = ParseFirmwareVersion(parser.value(m_firmwareBelow));
        if (!filter.FirmwareBelow)
            throw EUsageError(QStringLiteral("invalid firmware version: \"%1\" (as 1-4-10.00)")
                                  .arg(parser.value(m_firmwareBelow)));
    }
    const bool listed = !ips.isEmpty() || parser.isSet(m_from);
    if (listed && parser.isSet(m_all))
        throw EUsageError(QStringLiteral("--all serves a search: drop --ip and --from"));
    if (!ips.isEmpty() && !filter.IsEmpty())
        throw EUsageError(QStringLiteral("--type and --firmware-below filter a list or a search, "
                                         "not --ip"));
    if (!listed && filter.IsEmpty() && !parser.isSet(m_all))
        throw EUsageError(
            QStringLiteral("no device given: --ip IP, --from FILE, a filter or --all is needed"));
    for (const QString& ip : ips)
        choice.Listed.append({ip, {}, {}, {}});
    for (const QString& file : parser.values(m_from))
        choice.Listed += ReadDeviceList(Platform::ArgumentPath(file));
    choice.Search = !listed;
    if (!filter.Type.isEmpty()) {
        TTypeNames typeNames;
        SetDefaultTypeNames(typeNames);
        LoadGlobalTypes(typeNames, settingsFile);
        RequireKnownTypeName(filter.Type, typeNames, choice.Listed);
    }
    return choice;
}

TDeviceSelection TDeviceOptions::Select(const TDeviceChoice& choice, const QString& settingsFile,
                                        TConsole& console)
{
    QList<TListedDevice> devices = choice.Listed;
    if (choice.Search) {
        for (const TXPortdef& entry :
             FoundDevices(SearchAdapters(), TSearchScope(), settingsFile, console))
            devices.append(ListedDevice(entry));
    }
    const TDeviceSelection selection = SelectDevices(devices, choice.Filter);
    if (const QString leftOut = LeftOutText(selection, choice.Filter); !leftOut.isEmpty())
        console.Error(leftOut);
    if (selection.Selected.isEmpty())
        console.Error(NoDeviceText(selection, choice.Filter, choice.Search));
    return selection;
}

QCommandLineOption MaxFailOption()
{
    return QCommandLineOption(
        QStringLiteral("max-fail"),
        QStringLiteral("Once K devices have failed, start no further device (the rest are "
                       "not started)."),
        QStringLiteral("K"));
}

int MaxFail(const QCommandLineParser& parser, const QCommandLineOption& option)
{
    if (!parser.isSet(option))
        return 0;
    bool number = false;
    const int count = parser.value(option).toInt(&number);
    // 0 is the answer for no limit, so 0 is refused as input; text such as "abc" or a number
    // beyond int leaves number false.
    if (!number || count < 1)
        throw EUsageError(
            QStringLiteral("invalid failure count: \"%1\"").arg(parser.value(option)));
    return count;
}
