// Times one 8 MB upload from the main window and one from dovrel-cli to the same simulated device
// (tftpd-hpa in the device's namespace of the bed): a firmware upload whole, and a web upload up
// to the end of its transfer ("Process done."), since the restart wait after it is fixed timing.
// Then how long the window's thread goes at most without handling its events during a web upload
// to a device that never answers ICMP echo after the transfer.
#include "BenchIsolation.h"
#include "support/RandomBytes.h"
#include "support/TBedTftpServers.h"
#include "support/TDeviceBed.h"
#include "support/ui/PipelineEnds.h"
#include "ui/uMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

const int FileSize = 8 * 1024 * 1024;
const QString DoneLine = QStringLiteral("Process done.");

double Median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

// Seconds from the click to the end of the firmware upload, or to the web upload's "Process
// done.", where the window is closed; -1 when the transfer did not end.
double WindowSeconds(const QString& folder, const QString& ip, const QString& file, bool web)
{
    TfDovrel window(folder);
    window.EdtIP->setText(ip);
    window.EdtWebFile->setText(file);
    window.EdtFWFile->setText(file);
    window.show();
    QElapsedTimer clock;
    double seconds = -1;
    QObject::connect(window.Info, &QPlainTextEdit::textChanged, &window, [&] {
        if (seconds >= 0 || window.Info->document()->lastBlock().text() != DoneLine)
            return;
        seconds = double(clock.nsecsElapsed()) / 1e9;
        if (web)
            window.CloseWithoutQuestion();
    });
    clock.start();
    if (web)
        window.BtnUploadWebClick();
    else
        window.BtnUploadFWClick();
    PipelineEnds(window);
    if (web || seconds < 0)
        return seconds;
    return double(clock.nsecsElapsed()) / 1e9;
}

// The longest gap in ms between two firings of a 10 ms timer on the window's thread, from the
// click on "Upload web" to the end of the upload, with four echo requests of the restart wait.
double LongestStallMs(const QString& folder, const QString& ip, const QString& file)
{
    TfDovrel window(folder);
    window.EdtIP->setText(ip);
    window.EdtWebFile->setText(file);
    window.UploadTimings.RestartTries = 3;
    window.show();
    QElapsedTimer since;
    double longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &window, [&] {
        longest = qMax(longest, double(since.nsecsElapsed()) / 1e6);
        since.start();
    });
    tick.start(10);
    since.start();
    window.BtnUploadWebClick();
    PipelineEnds(window);
    longest = qMax(longest, double(since.nsecsElapsed()) / 1e6);
    return longest;
}

// The same from the start of dovrel-cli, its own start-up included.
double CliSeconds(const QString& ip, const QString& file, bool web)
{
    QProcess cli;
    cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    double seconds = -1;
    QEventLoop loop;
    QObject::connect(&cli, &QProcess::readyReadStandardOutput, &loop, [&] {
        while (cli.canReadLine()) {
            if (QString::fromLocal8Bit(cli.readLine()).trimmed() != DoneLine || seconds >= 0)
                continue;
            seconds = double(clock.nsecsElapsed()) / 1e9;
            if (web)
                cli.kill();
        }
    });
    QObject::connect(&cli, &QProcess::finished, &loop, &QEventLoop::quit);
    clock.start();
    cli.start(QStringLiteral(DOVREL_CLI),
              {web ? QStringLiteral("upload-web") : QStringLiteral("upload-fw"),
               QStringLiteral("--ip"), ip, file});
    loop.exec();
    if (web || seconds < 0)
        return seconds;
    return cli.exitCode() == 0 ? double(clock.nsecsElapsed()) / 1e9 : -1;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const int runs = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    if (!IsolatedOrSaysWhy())
        return 2;
    // The second device takes the file and then never answers ICMP echo.
    TDeviceBed bed(TDeviceBed::TMode::Bridged);
    if (!bed.start({TSimDevice(), TSimDevice()}))
        return 1;
    TBedTftpServers servers;
    for (const int device : {0, 1}) {
        const QString failure = servers.Start(bed, device);
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(failure));
            return 1;
        }
    }
    if (QProcess::execute(QStringLiteral("ip"),
                          {QStringLiteral("netns"), QStringLiteral("exec"), bed.namespaceOf(1),
                           QStringLiteral("sysctl"), QStringLiteral("-qw"),
                           QStringLiteral("net.ipv4.icmp_echo_ignore_all=1")}) != 0)
        return 1;
    const QString ip = bed.device(0).ip;
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("site.cob"));
    QFile site(file);
    const QByteArray contents = RandomBytes(FileSize);
    if (!site.open(QIODevice::WriteOnly) || site.write(contents) != contents.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    site.close();

    QTextStream out(stdout);
    out << "8 MB to " << ip << ", median of " << runs << " runs (dovrel-cli with its start-up)\n"
        << "| upload | window (s) | dovrel-cli (s) | window / cli |\n|---|---|---|---|\n";
    out.flush();
    for (const bool web : {false, true}) {
        QList<double> window;
        QList<double> cli;
        for (int run = 0; run < runs; ++run) {
            window.append(WindowSeconds(folder.path() + QLatin1Char('/'), ip, file, web));
            cli.append(CliSeconds(ip, file, web));
        }
        const double w = Median(window);
        const double c = Median(cli);
        out << (web ? "| web, to \"Process done.\" | " : "| firmware, whole | ")
            << QString::number(w, 'f', 3) << " | " << QString::number(c, 'f', 3) << " | "
            << (w > 0 && c > 0 ? QString::number(w / c, 'f', 2) : QStringLiteral("failed"))
            << " |\n";
        out.flush();
    }
    QList<double> stalls;
    for (int run = 0; run < runs; ++run)
        stalls.append(LongestStallMs(folder.path() + QLatin1Char('/'), bed.device(1).ip, file));
    out << "The window's thread, web upload to a device silent to echo: longest stall "
        << QString::number(Median(stalls), 'f', 1) << " ms (median of " << runs << " runs)\n";
    return 0;
}
