#include "device/uDeviceTypes.h"

#include "device/uDeviceTable.h"
#include "settings/uSettingsFile.h"

namespace {

const int AnySubtype = -1;

struct TDeviceTypeDef
{
    QString Key;
    QString DefaultName;
    int TypeCode;
    int Subtype;
};

const std::array<TDeviceTypeDef, TypeNameCount>& DeviceTypeDefs()
{
    static const std::array<TDeviceTypeDef, TypeNameCount> defs{{
        {QStringLiteral("Lan"), QStringLiteral("LAN adapter"), 2, AnySubtype},
        {QStringLiteral("Rb100"), QStringLiteral("Kv200"), 3, AnySubtype},
        {QStringLiteral("Rb101"), QStringLiteral("Kv205"), 5, AnySubtype},
        {QStringLiteral("Sensor100"), QStringLiteral("Kv100"), 1, 0},
        {QStringLiteral("Sensor101"), QStringLiteral("Kv101"), 1, 8},
        {QStringLiteral("Sensor102"), QStringLiteral("Kv102"), 1, 4},
        {QStringLiteral("Sensor103"), QStringLiteral("Kv103"), 1, 9},
        {QStringLiteral("Sensor104"), QStringLiteral("Kv104"), 1, 1},
        {QStringLiteral("Sensor105"), QStringLiteral("Kv105"), 1, 2},
        {QStringLiteral("Sensor106"), QStringLiteral("Kv106"), 1, 10},
        {QStringLiteral("Sensor107"), QStringLiteral("Kv107"), 1, 3},
        {QStringLiteral("Sensor108"), QStringLiteral("Kv108"), 4, 7},
        {QStringLiteral("Sensor109"), QStringLiteral("Kv109"), 4, 5},
        {QStringLiteral("Sensor10A"), QStringLiteral("Kv110"), 4, 6},
    }};
    return defs;
}

} // namespace

void SetDefaultTypeNames(TTypeNames& typeNames)
{
    for (int i = 0; i < TypeNameCount; ++i)
        typeNames[i] = DeviceTypeDefs()[i].DefaultName;
}

void LoadGlobalTypes(TTypeNames& typeNames, const QString& settingsFilePath)
{
    const QString section = QStringLiteral("GlobalTypes");
    const TSettingsFile settings = TSettingsFile::Load(settingsFilePath);
    if (!settings.SectionPresent(section))
        return;
    for (int i = 0; i < TypeNameCount; ++i) {
        const TDeviceTypeDef& def = DeviceTypeDefs()[i];
        typeNames[i] = settings.ReadString(section, def.Key, def.DefaultName);
    }
}

QString DeviceTypeName(const TTypeNames& typeNames, int typeCode, int subtype)
{
    for (int i = 0; i < TypeNameCount; ++i) {
        const TDeviceTypeDef& def = DeviceTypeDefs()[i];
        if (def.TypeCode == typeCode && (def.Subtype == AnySubtype || def.Subtype == subtype))
            return typeNames[i];
    }
    return NotAvailable;
}
