// The demo's stand-in for the converter web2cob.exe, which the demo finds on its search path, so
// that "C r e a t e" and dovrel-cli build can be tried without the real one. It takes the same
// command line (/d FOLDER /o FILE, from the program folder), prints a few lines as a converter
// does, and packs the folder's files into one file of a layout of its own, which no device
// reads as web pages.

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

namespace {

void Print(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

int Fail(const QString& reason)
{
    std::fprintf(stderr, "web2cob (demo): %s\n", qPrintable(reason));
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    const QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const qsizetype source = arguments.indexOf(QStringLiteral("/d"));
    const qsizetype output = arguments.indexOf(QStringLiteral("/o"));
    if (source < 0 || output < 0 || source + 1 >= arguments.size() ||
        output + 1 >= arguments.size())
        return Fail(QStringLiteral("usage: web2cob.exe /d FOLDER /o FILE"));
    const QDir folder(
        QFileInfo(QDir::fromNativeSeparators(arguments.at(source + 1))).absoluteFilePath());
    if (!folder.exists())
        return Fail(QStringLiteral("no folder %1").arg(arguments.at(source + 1)));
    Print(QStringLiteral("web2cob (the demo's stand-in, not the real converter): packing %1")
              .arg(arguments.at(source + 1)));
    QByteArray packed = "DOVREL-DEMO-COB 1\n";
    int files = 0;
    QDirIterator entries(folder.path(), QDir::Files, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return Fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        const QByteArray bytes = file.readAll();
        packed += folder.relativeFilePath(path).toUtf8() + '\n' + QByteArray::number(bytes.size()) +
                  '\n' + bytes;
        ++files;
    }
    const QString target = QDir::fromNativeSeparators(arguments.at(output + 1));
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(packed) != packed.size() || !file.commit())
        return Fail(QStringLiteral("cannot write %1: %2").arg(target, file.errorString()));
    Print(QStringLiteral("%1 files, %2 bytes written to %3")
              .arg(files)
              .arg(packed.size())
              .arg(arguments.at(output + 1)));
    return 0;
}
