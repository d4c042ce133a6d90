#pragma once

#include "DeviceConfig.h"

#include <QByteArray>
#include <QHostAddress>
#include <optional>

// Every request is three zero bytes and a command byte; IP-SETUP carries more after it.
enum class TRequest
{
    Discovery, // 00 00 00 F6
    Query,     // 00 00 00 E4
    OldQuery,  // 00 00 00 E6
    IpSetup,   // 00 00 00 FC ...
    Other
};

TRequest ClassifyRequest(const QByteArray& datagram);

QByteArray DiscoveryReply(const TDeviceConfig& device);
QByteArray QueryReply(const TDeviceConfig& device);
QByteArray OldQueryReply(const TDeviceConfig& device);

// The reply cut or padded with zero bytes to the fault's length.
QByteArray Shaped(QByteArray reply, const TReplyFault& fault);

// The address an IP-SETUP command gives this device, when it is meant for it.
std::optional<QHostAddress> IpSetupTarget(const QByteArray& command, const QByteArray& mac);

// The address a module takes by the ARP way: the destination of a TCP connection request in an
// Ethernet frame sent to its MAC.
std::optional<QHostAddress> ArpAssignTarget(const QByteArray& frame, const QByteArray& mac);
