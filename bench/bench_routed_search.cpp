// Times dovrel-cli find --target 10.2.0.0/24 in the namespace bed, where 20 devices sit behind a
// router on that network, and checks that every run lists all 20 with their fields.
#include "BenchIsolation.h"
#include "support/CliRun.h"
#include "support/TDeviceBed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const int Repetitions = 5;
const int Devices = 20;
const qint64 LimitMs = 1000;

// Spread over the network, so that the paced requests to the addresses between them count.
QString DeviceIP(int index)
{
    return QStringLiteral("10.2.0.%1").arg(7 + index * 12);
}

// Differs for each device, so a description listed under the wrong address is noticed.
QByteArray Description(int index)
{
    return "routed " + QByteArray::number(index);
}

// Empty when the run listed every device with its firmware and description, else what is amiss.
QString Missing(const TRun& run)
{
    if (run.ExitCode != 0)
        return Printed(run);
    // Output that is not JSON parses to an empty array, so all devices then count as missing.
    const QJsonArray devices = QJsonDocument::fromJson(run.Out.join('\n').toUtf8()).array();
    QStringList amiss;
    for (int i = 0; i < Devices; ++i) {
        // One entry has to match in all four fields; a device with one wrong field counts as
        // missing, while entries for further addresses are not objected to.
        const auto found = std::find_if(devices.begin(), devices.end(), [&](const QJsonValue& v) {
            const QJsonObject object = v.toObject();
            return object["ip"].toString() == DeviceIP(i) &&
                   object["firmware"].toString() == QStringLiteral("1-4-5.03") &&
                   object["description"].toString().toLatin1() == Description(i) &&
                   object["found_by"].toString() == QStringLiteral("address");
        });
        if (found == devices.end())
            amiss.append(DeviceIP(i));
    }
    return amiss.isEmpty() ? QString() : QStringLiteral("not listed whole: ") + amiss.join(' ');
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    if (!IsolatedOrSaysWhy())
        return 2;
    TDeviceBed bed;
    bed.addRouter();
    for (int i = 0; i < Devices; ++i) {
        TSimDevice device;
        device.build = 3;
        device.description = Description(i);
        bed.addDevice(BehindRouter(device, DeviceIP(i)));
    }
    if (!bed.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(bed.error()));
        return 1;
    }
    const QStringList arguments{QStringLiteral("find"), QStringLiteral("--json"),
                                QStringLiteral("--target"), RoutedNetwork};
    std::vector<qint64> times;
    for (int i = 0; i < Repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        const TRun run = RunProgram(QStringLiteral(DOVREL_CLI), arguments);
        times.push_back(timer.elapsed());
        const QString missing = Missing(run);
        if (!missing.isEmpty()) {
            std::fprintf(stderr, "run %d: %s\n", i + 1, qPrintable(missing));
            return 1;
        }
    }
    QStringList each;
    for (const qint64 time : times)
        each.append(QString::number(time));
    std::sort(times.begin(), times.end());
    const qint64 median = times[times.size() / 2];
    out << "| command | devices | runs (ms) | median (ms) | limit (ms) |\n|---|---|---|---|---|\n"
        << "| dovrel-cli " << arguments.join(' ') << " | " << Devices << " behind the router, "
        << "all with their fields | " << each.join(", ") << " | " << median << " | " << LimitMs
        << " |\n";
    out.flush();
    return median <= LimitMs ? 0 : 1;
}
