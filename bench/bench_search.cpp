// Times one device search in the namespace bed for several numbers of devices, all answering
// and all silent to the queries, beside what a search that waits for each query in turn takes;
// then 200 silent devices split over two adapters.
#include "BenchIsolation.h"
#include "device/uDeviceSearchJob.h"
#include "support/TDeviceBed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const int Repetitions = 5;
const int ReplyWait = 200;

// The median time of a search in ms, or -1 when a search missed a device.
qint64 MedianSearchTime(int devices)
{
    // No settings file: the type names keep their defaults.
    const QTemporaryDir folder;
    const TDeviceSearchJob job(folder.filePath(QStringLiteral("dvl.ini")));
    std::vector<qint64> times;
    for (int i = 0; i < Repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        const qsizetype found = job.Run({}).Devices.size();
        times.push_back(timer.elapsed());
        if (found != devices)
            return -1;
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool SetSilent(TDeviceBed& bed, int devices, bool silent)
{
    QList<int> all;
    for (int i = 0; i < devices; ++i) {
        bed.device(i).e4.silent = silent;
        bed.device(i).e6.silent = silent;
        all.append(i);
    }
    return bed.restart(all);
}

// 200 devices silent to the queries, half behind each of two adapters on two segments: the
// search must still take one discovery wait and one wait per query round, at most 650 ms.
bool TwoAdapters(QTextStream& out)
{
    const int devices = 200;
    TDeviceBed bed(TDeviceBed::TMode::Bridged);
    bed.addAdapter(1, QStringLiteral("10.78.0.1/16"));
    for (int i = 0; i < devices; ++i) {
        TSimDevice device;
        device.e4.silent = device.e6.silent = true;
        if (i % 2 == 1) {
            device.segment = 1;
            device.ip = QStringLiteral("10.78.%1.%2").arg((i + 2) >> 8).arg((i + 2) & 0xFF);
        }
        bed.addDevice(device);
    }
    if (!bed.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(bed.error()));
        return false;
    }
    const qint64 time = MedianSearchTime(devices);
    out << "\n| devices | adapters | queries | search (ms) | limit (ms) |\n|---|---|---|---|---|\n"
        << "| " << devices << " | 2, half the devices behind each | all silent | "
        << (time < 0 ? QStringLiteral("devices missed") : QString::number(time)) << " | 650 |\n";
    out.flush();
    return time >= 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    if (!IsolatedOrSaysWhy())
        return 2;
    out << "| devices | queries | search (ms) | one query at a time, 200 + 400 x silent (ms) | "
           "ratio |\n|---|---|---|---|---|\n";
    for (const int devices : {1, 16, 64, 200}) {
        TDeviceBed bed(TDeviceBed::TMode::Bridged);
        for (int i = 0; i < devices; ++i)
            bed.addDevice(TSimDevice());
        if (!bed.start()) {
            std::fprintf(stderr, "%s\n", qPrintable(bed.error()));
            return 1;
        }
        for (const bool silent : {false, true}) {
            if (!SetSilent(bed, devices, silent)) {
                std::fprintf(stderr, "%s\n", qPrintable(bed.error()));
                return 1;
            }
            const qint64 time = MedianSearchTime(devices);
            const int serial = ReplyWait + 2 * ReplyWait * (silent ? devices : 0);
            out << "| " << devices << " | " << (silent ? "all silent" : "all answering") << " | "
                << (time < 0 ? QStringLiteral("devices missed") : QString::number(time)) << " | "
                << serial << " | "
                << (time <= 0 ? QStringLiteral("-")
                              : QString::number(double(serial) / time, 'f', 1))
                << " |\n";
            out.flush();
        }
    }
    return TwoAdapters(out) ? 0 : 1;
}
