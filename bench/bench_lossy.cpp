// Over a link that drops datagrams at random, each way, on the bed's bridge (0, 2, 5 and 10 %):
// the time of a 1 MB firmware upload by dovrel-cli and by tftp-hpa's client to tftpd-hpa on a
// simulated device, and the share of complete rows over repeated searches of 40 devices; then, at
// 10 and 20 %, how many address changes by dovrel-cli set-ip were verified.
#include "BenchIsolation.h"
#include "support/TBedTftpServers.h"
#include "support/TDeviceBed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const int Devices = 40;
const int Searches = 10;
const int FileSize = 1024 * 1024;
// tftp-hpa's client is given as long as the web upload's transfer wait.
const int TheirLimitS = 30;
// dovrel-cli ends a firmware transfer after its own wait.
const int OurLimitS = 20;
const QStringList RowFields{"ip", "mac", "firmware", "type", "description"};
// Address changes, one device moved to and fro.
const int ChangeRuns = 8;
const QString SpareIP = QStringLiteral("10.77.0.200");

struct TRuns
{
    std::vector<double> Seconds; // of the runs that landed
    int Runs = 0;
};

// dovrel-cli keeps its history in the bench's own folder.
QProcessEnvironment Environment(const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    return environment;
}

// Runs the program to its end or to limitS, whichever comes first; its wall time in seconds when
// it ended with exit code 0 and the file landed whole, else -1.
double TimedRun(const QString& program, const QStringList& arguments, int limitS,
                const QString& home, const QString& landed, const QByteArray& data)
{
    QFile::remove(landed);
    QProcess process;
    process.setProcessEnvironment(Environment(home));
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(limitS * 1000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    const double seconds = double(timer.elapsed()) / 1000;
    QFile file(landed);
    const bool whole = file.open(QIODevice::ReadOnly) && file.readAll() == data;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 && whole
               ? seconds
               : -1;
}

QString Cell(TRuns runs, int limitS)
{
    if (runs.Seconds.empty())
        return QStringLiteral("did not finish in %1 s (%2 runs)").arg(limitS).arg(runs.Runs);
    std::sort(runs.Seconds.begin(), runs.Seconds.end());
    const double median = runs.Seconds[runs.Seconds.size() / 2];
    QString cell = QStringLiteral("%1 s").arg(median, 0, 'f', 2);
    const int late = runs.Runs - int(runs.Seconds.size());
    if (late > 0)
        cell += QStringLiteral(" (%1 of %2 did not finish in %3 s)")
                    .arg(late)
                    .arg(runs.Runs)
                    .arg(limitS);
    return cell;
}

// The devices that one dovrel-cli find lists, by MAC.
QMap<QString, QJsonObject> Search(const QString& home)
{
    QProcess cli;
    cli.setProcessEnvironment(Environment(home));
    cli.start(QStringLiteral(DOVREL_CLI), {QStringLiteral("find"), QStringLiteral("--json")});
    cli.waitForFinished(-1);
    QMap<QString, QJsonObject> found;
    const QJsonArray devices = QJsonDocument::fromJson(cli.readAllStandardOutput()).array();
    for (const QJsonValue& device : devices)
        found.insert(device[QStringLiteral("mac")].toString(), device.toObject());
    return found;
}

// The rows of the searches that show a device with every field as a search without loss does.
int CompleteRows(const QMap<QString, QJsonObject>& reference, const QString& home)
{
    int complete = 0;
    for (int i = 0; i < Searches; ++i) {
        const QMap<QString, QJsonObject> found = Search(home);
        for (auto device = reference.begin(); device != reference.end(); ++device) {
            const QJsonObject row = found.value(device.key());
            complete += std::all_of(RowFields.begin(), RowFields.end(), [&](const QString& field) {
                return row.value(field) == device.value().value(field);
            });
        }
    }
    return complete;
}

// Moves the device between its address and SpareIP with dovrel-cli set-ip --mac, ChangeRuns
// times; the row: how many were verified, and how many commands went out for them.
QString AddressChanges(TDeviceBed& bed, int index, const QString& home)
{
    const QString mac = bed.device(index).mac;
    const QStringList addresses{bed.device(index).ip, SpareIP};
    int at = 0;
    int verified = 0;
    int commands = 0;
    static const QRegularExpression sentTimes(QStringLiteral("The command was sent (\\d+) times"));
    for (int change = 0; change < ChangeRuns; ++change) {
        QProcess cli;
        cli.setProcessEnvironment(Environment(home));
        cli.setProcessChannelMode(QProcess::MergedChannels);
        cli.start(QStringLiteral(DOVREL_CLI),
                  {QStringLiteral("set-ip"), QStringLiteral("--mac"), mac, QStringLiteral("--ip"),
                   addresses[1 - at], QStringLiteral("--old"), addresses[at]});
        cli.waitForFinished(-1);
        const QRegularExpressionMatch sent = sentTimes.match(QString::fromLocal8Bit(cli.readAll()));
        commands += sent.hasMatch() ? sent.captured(1).toInt() : 1;
        if (cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0)
            ++verified;
        // Where it went, seen in its own namespace, whatever the command line could tell.
        at = bed.addressesOf(index).contains(addresses[1 - at]) ? 1 - at : at;
    }
    return QStringLiteral("%1 of %2 | %3").arg(verified).arg(ChangeRuns).arg(commands);
}

bool WriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    if (!IsolatedOrSaysWhy())
        return 2;
    const int runs = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    TDeviceBed bed(TDeviceBed::TMode::Bridged);
    for (int i = 0; i < Devices; ++i) {
        TSimDevice device;
        device.description = "Device " + QByteArray::number(i + 1);
        bed.addDevice(device);
    }
    TBedTftpServers servers;
    QTemporaryDir work;
    if (!bed.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(bed.error()));
        return 1;
    }
    const QString served = servers.Start(bed, 0);
    if (!served.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(served));
        return 1;
    }
    const QString ip = bed.device(0).ip;
    QByteArray data(FileSize, Qt::Uninitialized);
    for (char& byte : data)
        byte = char(QRandomGenerator::global()->bounded(256));
    const QString file = work.filePath(QStringLiteral("firmware.rom"));
    if (!WriteFile(file, data)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    const QMap<QString, QJsonObject> reference = Search(work.path());
    if (reference.size() != Devices) {
        std::fprintf(stderr, "a search without loss found %d of %d devices\n",
                     int(reference.size()), Devices);
        return 1;
    }

    out << "| loss each way | dovrel-cli upload-fw, 1 MB (median of " << runs
        << ") | tftp-hpa, 1 MB (median of " << runs << ") | search, " << Devices
        << " devices: complete rows of " << Searches << " |\n|---|---|---|---|\n";
    out.flush();
    for (const int loss : {0, 2, 5, 10}) {
        if (!bed.setLoss(loss)) {
            std::fprintf(stderr, "%s\n", qPrintable(bed.error()));
            return 1;
        }
        TRuns ours;
        TRuns theirs;
        // The two clients take turns, so that a change in the machine's load meets both alike.
        for (int run = 0; run < runs; ++run) {
            const double our = TimedRun(
                QStringLiteral(DOVREL_CLI),
                {QStringLiteral("upload-fw"), QStringLiteral("--ip"), ip, file}, OurLimitS + 5,
                work.path(), servers.Served(0) + QStringLiteral("/X5"), data);
            const double their = TimedRun(
                QStringLiteral("tftp"),
                {QStringLiteral("-m"), QStringLiteral("binary"), ip, QStringLiteral("-c"),
                 QStringLiteral("put"), file, QStringLiteral("THEIRS")},
                TheirLimitS, work.path(), servers.Served(0) + QStringLiteral("/THEIRS"), data);
            for (const auto& [seconds, into] : {std::pair{our, &ours}, std::pair{their, &theirs}}) {
                ++into->Runs;
                if (seconds >= 0)
                    into->Seconds.push_back(seconds);
            }
        }
        const int complete = CompleteRows(reference, work.path());
        out << "| " << loss << " % | " << Cell(ours, OurLimitS) << " | "
            << Cell(theirs, TheirLimitS) << " | " << complete << " of " << Devices * Searches
            << " (" << QString::number(100.0 * complete / (Devices * Searches), 'f', 1)
            << " %) |\n";
        out.flush();
    }
    out << "\n| loss each way | set-ip --mac, verified | IP-SETUP commands sent |\n|---|---|---|\n";
    out.flush();
    for (const int loss : {10, 20}) {
        if (!bed.setLoss(loss)) {
            std::fprintf(stderr, "%s\n", qPrintable(bed.error()));
            return 1;
        }
        out << "| " << loss << " % | " << AddressChanges(bed, Devices - 1, work.path()) << " |\n";
        out.flush();
    }
    return 0;
}
