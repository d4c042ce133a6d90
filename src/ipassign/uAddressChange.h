#pragma once

#include "device/uAdapterPorts.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What the operator is told about an address change, in the change-IP window and on the command
// line alike.
inline const QString AddressInUseText =
    QStringLiteral("Device with this IP address already exists in the network. Do you really "
                   "want to use this address?");
inline const QString TestingIPText = QStringLiteral("Testing  IP...");
inline const QString AddressChangedText = QStringLiteral("IP address was changed.");
inline const QString ArpAssignedText =
    QStringLiteral("IP address was temporarily assigned to MAC. To make IP change permanent you "
                   "must \r\nchange IP adress in device setup!");
inline const QString ArpFailedText = QStringLiteral("The static ARP entry could not be made.\n");

// The free-address question, naming the address and, when known, the MAC of the device there.
QString AddressInUseQuestion(const QString& ip, const QByteArray& macThere);

// The free-address test without its question: true when something answers ICMP echo at newIP
// within two requests of 2 s. The same text as oldIP is taken as free, and nothing is sent then.
bool NewAddressAnswers(const QString& oldIP, const QString& newIP);

// The IP-SETUP command for the device with that MAC, broadcast to the configuration port through
// every adapter of ports, so that it also reaches a device outside the networks of them all.
// Gives the adapters through which it could not be sent; throws EDovrelError when it went out
// through none.
QList<TAdapterFailure> BroadcastIPSetup(TAdapterPorts& ports, const QByteArray& mac,
                                        const QString& newIP);
