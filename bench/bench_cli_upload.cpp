// Times dovrel-cli upload-web of a 1 MB file to 1, 8 and 32 simulated devices in the namespace
// bed with the default number of parallel jobs, against the time of one device; and 8 devices
// one at a time (--jobs 1), for what the overlap saves.
#include "BenchIsolation.h"
#include "support/TBedTftpServers.h"
#include "support/TDeviceBed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

namespace {

// The largest count in main's table must not exceed this, since ips.mid would quietly pass fewer
// addresses.
const int MaxDevices = 32;
const int FileSize = 1024 * 1024;

// Wall time of one run in seconds, or -1 when it did not succeed.
double UploadSeconds(const QStringList& ips, const QString& file, const QStringList& extra)
{
    QStringList arguments{QStringLiteral("upload-web")};
    for (const QString& ip : ips)
        arguments << QStringLiteral("--ip") << ip;
    arguments << extra << file;
    QProcess cli;
    // The tool's errors go straight to this program's stderr, while its standard output stays in
    // the pipe and out of the table.
    cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    cli.start(QStringLiteral(DOVREL_CLI), arguments);
    // The -1 lifts QProcess's default limit of 30 seconds; a program that could not start also
    // ends up here, and a crash is ruled out before the exit code is looked at.
    if (!cli.waitForFinished(-1) || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0)
        return -1;
    // The tool's own start-up is part of the time.
    return double(timer.elapsed()) / 1000;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    if (!IsolatedOrSaysWhy())
        return 2;
    TDeviceBed bed(TDeviceBed::TMode::Bridged);
    for (int i = 0; i < MaxDevices; ++i)
        bed.addDevice(TSimDevice());
    if (!bed.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(bed.error()));
        return 1;
    }
    QTemporaryDir work;
    TBedTftpServers servers;
    QStringList ips;
    for (int i = 0; i < MaxDevices; ++i) {
        const QString failure = servers.Start(bed, i);
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(failure));
            return 1;
        }
        ips.append(bed.device(i).ip);
    }
    const QString file = work.filePath(QStringLiteral("site.cob"));
    {
        QFile site(file);
        QByteArray bytes(FileSize, Qt::Uninitialized);
        for (char& byte : bytes)
            byte = char(QRandomGenerator::global()->bounded(256));
        if (!site.open(QIODevice::WriteOnly) || site.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    const auto ratio = [](double time, double base) {
        return time > 0 && base > 0 ? QString::number(time / base, 'f', 2)
                                    : QStringLiteral("failed");
    };
    out << "| devices | --jobs | wall time (s) | against one device |\n|---|---|---|---|\n";
    out.flush();
    double one = 0;
    for (const int devices : {1, 8, 32}) {
        const double seconds = UploadSeconds(ips.mid(0, devices), file, {});
        if (devices == 1)
            one = seconds;
        out << "| " << devices << " | default | " << QString::number(seconds, 'f', 1) << " | "
            << ratio(seconds, one) << " |\n";
        out.flush();
    }
    const double serial = UploadSeconds(ips.mid(0, 8), file, {QStringLiteral("--jobs"), "1"});
    out << "| 8 | 1 | " << QString::number(serial, 'f', 1) << " | " << ratio(serial, one) << " |\n";
    return 0;
}
