#pragma once

#include <QString>

#include <array>

// The names the device list gives the types of devices, and where the settings file overrides
// them.

// The device type names, in the order of their settings keys (section "GlobalTypes").
inline constexpr int TypeNameCount = 14;
using TTypeNames = std::array<QString, TypeNameCount>;

void SetDefaultTypeNames(TTypeNames& typeNames);
// Overrides the names from the settings file at settingsFilePath, when it has the section.
void LoadGlobalTypes(TTypeNames& typeNames, const QString& settingsFilePath);
// The name for a type code and subtype, or "N/A" for a pair that names no type.
QString DeviceTypeName(const TTypeNames& typeNames, int typeCode, int subtype);
