#pragma once

#include "device/uDeviceTable.h"
#include "device/uDeviceTypes.h"

#include <QByteArray>
#include <QString>

// The requests of the search and what their replies tell.

// The devices' configuration port, to which every request goes.
inline constexpr quint16 DevicePort = 30718;
inline const QString DiscoveryRequest = QStringLiteral("000000F6");
inline const QString TypeAndVersionRequest = QStringLiteral("000000E4");

// The six MAC bytes of a discovery reply, or empty when the reply is not 30 bytes long.
QByteArray DiscoveryReplyMAC(const QByteArray& reply);
// True when the firmware of that version text keeps the description in the reply to "000000E4".
bool CheckFlashMap(const QString& version);
// The request whose reply holds the description on the firmware of that version text.
QString DescriptionRequest(const QString& firmware);

// Sets the entry's Firmware and DeviceType from a reply to "000000E4", "N/A" for no reply.
void ReadTypeAndVersion(TXPortdef& entry, const QByteArray& reply, const TTypeNames& typeNames);
// The description in a reply to the request that CheckFlashMap chose, or "N/A" for no reply.
QString DescriptionFromReply(const QByteArray& reply, bool flashMap);
