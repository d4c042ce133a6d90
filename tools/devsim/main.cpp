// dovrel-devsim: plays XPort devices on UDP port 30718 for Dovrel's tests and benchmarks.

#include "DeviceConfig.h"
#include "Simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <stdexcept>

namespace {

constexpr int BadStart = 2;

// Returns the exit code, so that main can report an error and leave in one statement.
int Refuse(const QString& text)
{
    std::fprintf(stderr, "dovrel-devsim: %s\n", qPrintable(text));
    return BadStart;
}

} // namespace

// Checks the options, loads the devices and opens their sockets before entering the event loop; a
// failure in any of these steps ends the program with BadStart.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Plays XPort devices for Dovrel's tests."));
    parser.addHelpOption();
    const QCommandLineOption config(QStringLiteral("config"), QStringLiteral("The devices (JSON)."),
                                    QStringLiteral("file"));
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("Appends every IP-SETUP command heard."),
                                 QStringLiteral("file"));
    const QCommandLineOption store(
        QStringLiteral("store"),
        QStringLiteral("Every device takes TFTP uploads into this folder, one folder per address."),
        QStringLiteral("folder"));
    const QCommandLineOption tftpLog(
        QStringLiteral("tftp-log"),
        QStringLiteral("Appends every TFTP request that a device hears (with --store)."),
        QStringLiteral("file"));
    parser.addOptions({config, log, store, tftpLog});
    // Unlike process(), parse() leaves errors and the help option to the caller, so a bad option
    // also ends with BadStart.
    if (!parser.parse(app.arguments()))
        return Refuse(parser.errorText());
    // Comes before the check for --config, so help can be asked for alone; showHelp ends the
    // program.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp();
    if (!parser.isSet(config))
        return Refuse(QStringLiteral("--config is required"));

    QFile file(parser.value(config));
    if (!file.open(QIODevice::ReadOnly))
        return Refuse(QStringLiteral("%1: %2").arg(file.fileName(), file.errorString()));
    QList<TDeviceConfig> devices;
    // A configuration that cannot be used is reported by exception, whose text becomes the error
    // message.
    try {
        devices = LoadDeviceConfig(file.readAll());
    } catch (const std::runtime_error& error) {
        return Refuse(QString::fromUtf8(error.what()));
    }

    TSimulator simulator(devices, parser.value(log), parser.value(store), parser.value(tftpLog));
    QString error;
    if (!simulator.start(&error))
        return Refuse(error);
    // Printed only once the sockets are open, so a program that waits for this line can send
    // straight away. The flush is needed because output to a pipe is buffered and exec() does not
    // return while the simulator runs.
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
