#pragma once

#include "ReplyFault.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

struct TDeviceConfig
{
    QHostAddress ip;
    int prefix = 24;
    QByteArray mac; // six bytes
    quint8 type = 1;
    quint8 major = 4;
    quint8 minor = 5;
    quint8 build = 0;
    quint8 subtype = 0;
    QByteArray description;
    QString netns;
    QString link;
    TReplyFault f6;
    TReplyFault e4;
    TReplyFault e6;
    int restartMs = 0; // how long the device is away after a web upload; 0: it stays
    // How long it is away before it answers at a new address; 0: it moves at once.
    int ipSetupRestartMs = 0;
    // Keeps its address whatever IP-SETUP command it hears.
    bool ignoresIpSetup = false;
    // Takes the address of the first TCP connection request that reaches its MAC (the ARP way).
    bool takesArpAddress = false;
};

// The devices of a JSON configuration; throws std::runtime_error naming the bad entry.
QList<TDeviceConfig> LoadDeviceConfig(const QByteArray& json);
