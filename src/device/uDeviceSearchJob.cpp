#include "device/uDeviceSearchJob.h"

#include "device/uAdapterPorts.h"
#include "device/uSearchReport.h"
#include "util/uErrors.h"

namespace {

TSearchedDevice SearchedDevice(const TXPortdef& entry, const TSearchOutcome& outcome)
{
    QStringList notes = DeviceNoteLines(entry) << UnpinnedNote(entry, outcome);
    notes.removeAll(QString());
    return {entry, notes, OutsideAdapterNetwork(entry) || entry.SharedBy > 1};
}

QStringList ListNotes(const TSearchOutcome& outcome)
{
    QStringList notes;
    for (const TXPortdef& entry : outcome.Devices)
        notes.append(UnpinnedNote(entry, outcome));
    notes.removeAll(QString());
    QStringList shared;
    for (const TXPortdef& entry : outcome.Devices) {
        if (entry.SharedBy > 1)
            shared.append(SharedAddressText(entry));
    }
    shared.removeDuplicates();
    return notes + shared;
}

TDeviceSearchResult Presented(const TSearchOutcome& outcome)
{
    TDeviceSearchResult result;
    for (const TXPortdef& entry : outcome.Devices)
        result.Devices.append(SearchedDevice(entry, outcome));
    result.Failures = FailureLines(outcome.Adapters, outcome.Failures) + TargetLines(outcome);
    result.Notes = ListNotes(outcome);
    if (outcome.Devices.isEmpty())
        result.NoDevice = NoDeviceLines(outcome);
    return result;
}

} // namespace

TDeviceSearchJob::TDeviceSearchJob(const QString& settingsFilePath)
{
    SetDefaultTypeNames(m_typeNames);
    LoadGlobalTypes(m_typeNames, settingsFilePath);
}

TDeviceSearchResult TDeviceSearchJob::Run(const TDeviceSearchRequest& request) const
{
    TDeviceSearchResult result;
    try {
        TAdapterPorts ports(request.Adapters ? *request.Adapters : SearchAdapters());
        const std::optional<TSearchOutcome> outcome =
            SearchDevices(ports, m_typeNames, request.Scope, request.StopRequested);
        if (outcome)
            return Presented(*outcome);
        result.End = TDeviceSearchResult::Stopped;
    } catch (const EDovrelError& error) {
        result.End = TDeviceSearchResult::Failed;
        result.Error = error.text();
    }
    return result;
}
