#pragma once

#include "device/uAdapters.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>

// A device that restarts to take its new address is back well within this.
inline constexpr int DeviceAnswerLimitMs = 15000;
// While the device still answers at another address, its command goes out again, at most this
// often within the wait and no sooner than CommandSpacingMs after the one before: a command lost
// on the way then costs a try, not the change.
inline constexpr int CommandResends = 5;
inline constexpr int CommandSpacingMs = 2000;

// How the wait for a device at its new address ended.
struct TDeviceAnswer
{
    bool Answered = false;
    // Ended early on request.
    bool Stopped = false;
    qint64 ElapsedMs = 0;
    // Where a reply with the device's MAC came from instead, the last one heard.
    QString OtherAddress;
    // How often the command went out again because the device still answered elsewhere.
    int SentAgain = 0;
    // Why the requests could not go out, a line for each adapter; empty when they did.
    QString Failure;
    // Those through which the requests went.
    QList<TAdapter> Adapters;
};

// Sends the discovery request through every adapter, again at most every 500 ms, until a 30-byte
// reply from ip (dotted decimal) carries mac at offset 24, for at most DeviceAnswerLimitMs. A
// command, when given, is broadcast to the device's configuration port again while the device
// answers elsewhere (CommandResends). Blocks the calling thread; stop, once set, ends the wait
// within about 100 ms.
TDeviceAnswer WaitForDevice(const QString& ip, const QByteArray& mac, const std::atomic_bool& stop,
                            const QByteArray& command = {});

// WaitForDevice that another thread can stop, also before it begins; once stopped it stays so.
class TDeviceAnswerWait
{
public:
    TDeviceAnswer Run(const QString& ip, const QByteArray& mac, const QByteArray& command = {});
    // From any thread while Run waits.
    void Stop() { m_stop = true; }

private:
    std::atomic_bool m_stop = false;
};

// A device that answered at its new address, for the main window's IP field and memo.
struct TAddressMove
{
    QByteArray MAC;
    // Empty when it was not known (a device given by its MAC).
    QString OldIP;
    QString NewIP;
};

// "Device 02-00-00-00-00-AB: 198.18.0.200 -> 198.18.0.201, answers."
QString AddressMoveText(const TAddressMove& move);

// The MAC of the device that answers the discovery request from ip within waitMs, empty when none
// does: who holds an address that is to be given to another device.
QByteArray MACAnsweringAt(const QString& ip, int waitMs = 300);

// "Waiting for the device at 198.18.0.201 ..."
QString WaitingText(const QString& ip);
// The same, with the whole seconds that are left of the wait, counted down in the window:
// "Waiting for the device at 198.18.0.201 ... 12 s left"
QString WaitingCountdownText(const QString& ip, qint64 msLeft);
// One line of what the wait found, and when the device did not answer a second with the likeliest
// reason.
QString DeviceAnswerText(const QString& ip, const QByteArray& mac, const TDeviceAnswer& answer);
// The message once the command has gone out: doneText (what the change did) and the answer's line
// when the device answered; otherwise only what the wait found, which never claims the change.
QString ChangeReportText(const QString& doneText, const QString& ip, const QByteArray& mac,
                         const TDeviceAnswer& answer);
