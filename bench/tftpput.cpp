// Sends one file with the program's own TFTP client on the main thread, nothing else around it:
// for the benchmarks beside tftp-hpa and, under Wine, beside a plain Winsock loop.
#include "pipeline/uTftpClient.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 5) {
        QTextStream(stderr) << "usage: tftpput <host> <port> <local file> <remote name>\n";
        return 2;
    }
    TTftpClient client;
    QObject::connect(&client, &TTftpClient::Line,
                     [](const QString& line) { QTextStream(stdout) << line << '\n'; });
    QObject::connect(&client, &TTftpClient::Finished,
                     [](bool ok) { QCoreApplication::exit(ok ? 0 : 1); });
    client.Put(arguments[1], arguments[3], arguments[4], arguments[2].toUShort());
    return app.exec();
}
