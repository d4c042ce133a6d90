#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The IP-SETUP command for the device with that MAC: the fixed head, the MAC's fifth and sixth
// bytes, then the address bytes of the dotted text.
QByteArray IPSetupCommand(const QByteArray& mac, const QString& newIP);

// A program and its arguments, started without a shell.
struct TCommandLine
{
    QString Program;
    QStringList Arguments;

    // As the operator would type it, for messages.
    QString Text() const;
};

struct TRunOutput
{
    bool Crashed = false;
    int ExitCode = 0;
    // Standard output and standard error together, without the final line break.
    QString Output;
};

inline constexpr int RunAndWaitLimitMs = 10000;

// Starts the program (found on PATH like a typed command) and waits for its end, without
// processing events. Throws EDovrelError when it cannot be started, and when it runs longer than
// limitMs: it is then ended with every process it started, and the error tells so with what it
// printed.
TRunOutput RunAndWait(const TCommandLine& command, bool hidden, int limitMs = RunAndWaitLimitMs);

// The commands of the static ARP entry, as the platforms take them.
TCommandLine ArpCommand(const QString& ip, const QByteArray& mac, QChar separator);
TCommandLine RouteQueryCommand(const QString& ip);
TCommandLine NeighbourCommand(const QString& ip, const QByteArray& mac, const QString& link);
// The link named after "dev" in what RouteQueryCommand printed; empty when there is none.
QString RouteLink(const QString& routeQueryOutput);

// Runs the command hidden; throws EDovrelError with the command and what it printed unless it
// ends by itself with exit code 0. Gives what it printed.
QString RunChecked(const TCommandLine& command);

// One implementation per platform. Binds ip (dotted decimal) to the MAC in the host's neighbour
// table, permanently; throws EDovrelError with the command and what it printed when that fails.
void SetStaticArpEntry(const QString& ip, const QByteArray& mac);

// The device takes the address of the first TCP packet that reaches its MAC; whether anything
// accepts the connection does not matter.
inline constexpr quint16 ArpAssignPort = 1;
inline constexpr int ArpConnectLimitMs = 3000;
void ConnectAttempt(const QString& ip, quint16 port, int limitMs);

// The static entry, then the connection attempt; throws as SetStaticArpEntry, and then makes no
// attempt.
void AssignByArpTable(const QString& ip, const QByteArray& mac);
