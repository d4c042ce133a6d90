#include "ipassign/uIPSetup.h"

#include "util/uErrors.h"
#include "util/uMiscUtils.h"
#include "util/uProcessTree.h"

#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>

#include <algorithm>

namespace {

const QString IPSetupHead = QStringLiteral("000000FC49502D53455455500000");
QString WithOutput(const QString& message, const QString& output)
{
    return output.isEmpty() ? message : message + QLatin1Char('\n') + output;
}

QString Printed(QProcess& process)
{
    return QString::fromLocal8Bit(process.readAll()).trimmed();
}

} // namespace

QByteArray IPSetupCommand(const QByteArray& mac, const QString& newIP)
{
    // Only the last two of the six MAC bytes go into the command: 00 AB for 02-00-00-00-00-AB. The
    // new address follows them.
    QByteArray command = HexToBytes(IPSetupHead) + mac.mid(4, 2);
    for (const quint8 byte : IPAddressBytes(newIP))
        command.append(char(byte));
    return command;
}

QString TCommandLine::Text() const
{
    return (QStringList{Program} + Arguments).join(QLatin1Char(' '));
}

TRunOutput RunAndWait(const TCommandLine& command, bool hidden, int limitMs)
{
    const QString program = QStandardPaths::findExecutable(command.Program);
    QProcess process;
    // Standard output and error output arrive as one text, so the messages below can quote both.
    process.setProcessChannelMode(QProcess::MergedChannels);
    ProcessTree::Prepare(process, hidden);
    if (!program.isEmpty()) {
        process.start(program, command.Arguments);
        ProcessTree::Adopt(process);
    }
    // The empty path is tested first, as nothing was started then; a program that is not found and
    // one that fails to start give the same error.
    if (program.isEmpty() || !process.waitForStarted())
        throw EDovrelError(QStringLiteral("Unable to Create Process \"%1\"").arg(command.Text()));
    if (!process.waitForFinished(limitMs)) {
        // Ended before its output is read, so the error can quote what the process printed up to
        // then.
        ProcessTree::Kill(process);
        throw EDovrelError(
            WithOutput(QStringLiteral("Process \"%1\" did not end within %2 s and was ended.")
                           .arg(command.Text(), QString::number(limitMs / 1000.0)),
                       Printed(process)));
    }
    return {process.exitStatus() == QProcess::CrashExit, process.exitCode(), Printed(process)};
}

QString RunChecked(const TCommandLine& command)
{
    const TRunOutput run = RunAndWait(command, true);
    // Tested before the exit code, which means nothing after a crash.
    if (run.Crashed)
        throw EDovrelError(
            WithOutput(QStringLiteral("Process \"%1\" crashed.").arg(command.Text()), run.Output));
    if (run.ExitCode != 0)
        throw EDovrelError(WithOutput(QStringLiteral("Process \"%1\" ended with exit code %2.")
                                          .arg(command.Text())
                                          .arg(run.ExitCode),
                                      run.Output));
    return run.Output;
}

TCommandLine ArpCommand(const QString& ip, const QByteArray& mac, QChar separator)
{
    return {QStringLiteral("arp"), {QStringLiteral("-s"), ip, MACText(mac, separator)}};
}

TCommandLine RouteQueryCommand(const QString& ip)
{
    return {QStringLiteral("ip"), {QStringLiteral("route"), QStringLiteral("get"), ip}};
}

// "replace" also overwrites an existing entry for ip, where "add" would fail, and "permanent"
// keeps the kernel from ageing it out.
TCommandLine NeighbourCommand(const QString& ip, const QByteArray& mac, const QString& link)
{
    return {QStringLiteral("ip"),
            {QStringLiteral("neigh"), QStringLiteral("replace"), ip, QStringLiteral("lladdr"),
             MACText(mac, QLatin1Char(':')), QStringLiteral("dev"), link, QStringLiteral("nud"),
             QStringLiteral("permanent")}};
}

QString RouteLink(const QString& routeQueryOutput)
{
    const QStringList words =
        routeQueryOutput.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const qsizetype dev = words.indexOf(QStringLiteral("dev"));
    return dev >= 0 && dev + 1 < words.size() ? words.at(dev + 1) : QString();
}

void ConnectAttempt(const QString& ip, quint16 port, int limitMs)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(ip), port);
    // The result is not looked at: what counts is that the attempt sends a frame towards ip,
    // whether or not a connection comes about.
    socket.waitForConnected(limitMs);
    socket.abort();
}

void AssignByArpTable(const QString& ip, const QByteArray& mac)
{
    // The entry must stand before the attempt: without it the host would first ask by ARP who
    // holds ip, and a device that has not taken the address yet would not reply. If this throws,
    // no connection is tried.
    SetStaticArpEntry(ip, mac);
    ConnectAttempt(ip, ArpAssignPort, ArpConnectLimitMs);
}
