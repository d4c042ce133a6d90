#pragma once

#include "device/uAdapterPorts.h"
#include "ipassign/uAddressVerify.h"
#include "settings/uHistory.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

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

// What a change that was not awaited can say of itself: "IP address was changed." claims more.
QString SentUncheckedText(const QString& ip);
// The statement of a question to the operator without the question that ends it ("Do you really
// want to use this address?"), as a run that asks nothing reports it.
QString WithoutQuestion(const QString& question);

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

// What an address change asks and tells its front end, the change-IP window or a terminal.
// Every member must be set.
struct TAddressChangeReport
{
    // A question whose "No" ends the change before anything more is sent; true goes on.
    std::function<bool(const QString& question)> Confirm;
    // The free-address test starts (true) and has ended (false).
    std::function<void(bool running)> Testing;
    // The command went out, or the ARP way was taken; failures name the adapters through which
    // the command could not be sent, a line each.
    std::function<void(const QStringList& failures)> Sent;
    // The wait for the device at ip starts (true) and has ended (false).
    std::function<void(bool running, const QString& ip)> Waiting;
};

// For a device at presentIP that is known by its address alone, why the IP-SETUP broadcast cannot
// reach it: the routing table reaches it through a router. Nothing otherwise.
std::optional<QString> PresentAddressBehindRouter(const QString& presentIP);

// A report whose members, called on a runner's thread, run on context's thread: the questions
// waited for, the rest queued in their order.
TAddressChangeReport OnThreadOf(QObject* context, const TAddressChangeReport& report);

struct TAddressChangeRequest
{
    QByteArray MAC;
    // The device's present address; the same text as NewIP skips the free-address test.
    QString OldIP;
    // The device answered the discovery broadcast at OldIP, so the IP-SETUP broadcast reaches it
    // wherever that address lies; otherwise an OldIP behind a router refuses the change.
    bool AnswersBroadcast = false;
    // A text that IsValidIP accepts.
    QString NewIP;
    // Through the host's ARP table and a connection attempt instead of the IP-SETUP broadcast.
    bool ByArp = false;
    // Waits for the device to answer at its new address.
    bool Verify = true;
};

// All that a front end shows or records of one address change.
struct TAddressChangeResult
{
    enum TEnd
    {
        // The address cannot reach a device; nothing was sent.
        Refused,
        // A question was answered "No"; nothing was sent.
        Declined,
        // The way cannot cross the router in front of the device; nothing was sent.
        BehindRouter,
        // The static ARP entry could not be made.
        ArpFailed,
        // An error of this computer's ended the change (Text says which): the IP-SETUP command
        // went out through no adapter, or the adapters could not be read.
        Error,
        Sent,
        // Left out of a run over several devices once too many had failed.
        NotStarted
    };

    TEnd End = Declined;
    // Why nothing was sent (the error, or the question answered "No"); for Sent, what was done.
    QString Text;
    // The adapters through which the IP-SETUP command could not be sent, a line each.
    QStringList Failures;
    // The device's new address, dotted decimal, its present one when known, and its MAC.
    QString IP;
    QString OldIP;
    QByteArray MAC;
    // Whether and where the device answered, after a wait.
    std::optional<TDeviceAnswer> Answer;
    QDateTime Started;
    double Seconds = 0;
    // The history's line; its message is the change's last word on one line.
    TOperationRecord Record;

    // Sent, and the device answered at its new address or was not awaited.
    bool Succeeded() const;
    // Once sent: Text when the device answered or was not awaited, the failures, and what the
    // wait found, a line each; what was not seen to happen is never claimed.
    QString ReportText() const;
    // The outcome in a few words, as a table of several changes shows it.
    QString Summary() const;
};

// The result of a change that a run over several devices did not start.
TAddressChangeResult AddressChangeNotStarted(const TAddressChangeRequest& request);

// One address change: the checks against this computer's networks and its routes, the
// free-address test, the IP-SETUP broadcast through every adapter of ports (or the ARP way), and
// the wait for the device. It blocks its thread, so a window runs it on its runner.
class TAddressChangeJob
{
public:
    TAddressChangeJob(TAdapterPorts& ports, const TAddressChangeReport& report);

    TAddressChangeResult Run(const TAddressChangeRequest& request);
    // True when newIP may be given to the device: the same text as oldIP, nobody answers at it,
    // or the front end's question is answered "Yes".
    bool TestIPExist(const QString& oldIP, const QString& newIP);
    // From any thread while Run waits for the device: the wait ends.
    void StopWaiting() { m_wait.Stop(); }

private:
    // The free-address question, when something answers at newIP.
    std::optional<QString> AddressInUse(const QString& oldIP, const QString& newIP);
    void Change(const TAddressChangeRequest& request, TAddressChangeResult& result);
    // False, with the result's end, when the checks refuse the change or a question is answered
    // "No".
    bool Checked(const TAddressChangeRequest& request, TAddressChangeResult& result);
    bool Confirmed(const QString& question, TAddressChangeResult& result);
    void AssignByIPSetup(const TAddressChangeRequest& request, TAddressChangeResult& result);
    void AssignByArp(const TAddressChangeRequest& request, TAddressChangeResult& result);
    void AwaitDevice(const TAddressChangeRequest& request, TAddressChangeResult& result);

    TAdapterPorts& m_ports;
    // The seconds that the questions of a run waited for the operator.
    double m_boxSeconds = 0;
    const TAddressChangeReport m_report;
    TDeviceAnswerWait m_wait;
};
