#include "pipeline/uWebBuild.h"

#include "pipeline/uCommandRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace {

const QString WebFileInfix = QStringLiteral("_WEB1");
const QString CobFolder = QStringLiteral("cob");

// How RelativeToProgramFolder compares paths: on Windows "C:/App" and "c:/app" are the same
// folder, elsewhere they are two.
Qt::CaseSensitivity PathCase()
{
#ifdef Q_OS_WIN
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

QString CleanPath(const QString& path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

// "pages/main" gives "main". A trailing separator would give an empty name; the paths from
// RelativeToProgramFolder have none.
QString LastElement(const QString& rel)
{
    return QFileInfo(QDir::fromNativeSeparators(rel)).fileName();
}

QString WebFolder(const QString& rel)
{
    return CobFolder + QLatin1Char('/') + QDir::fromNativeSeparators(rel);
}

// At least two digits: 7 gives "_07", 12 gives "_12" and 100 gives "_100".
QString VersionSuffix(int number)
{
    return number < 10 ? QStringLiteral("_0%1").arg(number) : QStringLiteral("_%1").arg(number);
}

// Makes folder inside programFolder with its missing parents; empty when it is there, otherwise
// the box text: the design's line, then the whole path and the system's reason.
QString MakeFolder(const QString& programFolder, const QString& folder)
{
    const QString path = QDir::cleanPath(programFolder + folder);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path.toStdU16String()), error);
    if (!error)
        return QString();
    const QString reason = QString::fromLocal8Bit(error.message().c_str());
    return QDir::toNativeSeparators(folder) +
           QStringLiteral(" directory not exist and succeed not created\nThe folder %1 could not "
                          "be made: %2.")
               .arg(QDir::toNativeSeparators(path), reason);
}

QString ResolveProgram(const QString& programFolder, const QString& program)
{
    if (QDir::isAbsolutePath(program))
        return program;
    const QFileInfo beside(programFolder + program);
    // A folder or a file that cannot be executed does not hide a program of the same name on the
    // search path.
    if (beside.isFile() && beside.isExecutable())
        return beside.filePath();
    const QString onPath = QStandardPaths::findExecutable(program);
    // The unchanged name is still relative, by which ConverterNotFound knows that the search
    // failed.
    return onPath.isEmpty() ? program : onPath;
}

} // namespace

QString PathFromProgramFolder(const QString& programFolder, const QString& fieldText)
{
    return QDir(programFolder).absoluteFilePath(QDir::fromNativeSeparators(fieldText));
}

QString WebFilesFolder(const QString& programFolder, const QString& fieldText)
{
    const QFileInfo named(PathFromProgramFolder(programFolder, fieldText));
    if (!fieldText.isEmpty() && named.absoluteDir().exists())
        return named.absolutePath();
    const QString cob = programFolder + CobFolder;
    return QFileInfo(cob).isDir() ? cob : programFolder;
}

QString RelativeToProgramFolder(const QString& programFolder, const QString& path)
{
    // The closing slash makes the match end at a whole path element: "C:/app2/web" does not lie
    // inside "C:/app". Both paths are cleaned first, so ".." elements cannot make an outside
    // folder look like an inside one.
    const QString folder = CleanPath(programFolder) + QLatin1Char('/');
    const QString cleaned = CleanPath(path);
    if (!QDir::isAbsolutePath(cleaned) || !cleaned.startsWith(folder, PathCase()) ||
        cleaned.size() == folder.size())
        return QString();
    return QDir::toNativeSeparators(cleaned.mid(folder.size()));
}

QString SourceFolderProblem(const QString& programFolder, const QString& sourceFolder)
{
    const QString shown = QDir::toNativeSeparators(sourceFolder);
    if (RelativeToProgramFolder(programFolder, sourceFolder).isEmpty())
        return QStringLiteral("The source folder \"%1\" is not a folder inside the program "
                              "folder %2.\nPut the web pages into a folder of their own there "
                              "and choose it with \"Source\".")
            .arg(shown, QDir::toNativeSeparators(programFolder));
    if (!QFileInfo(sourceFolder).isDir())
        return QStringLiteral("The source folder \"%1\" does not exist.").arg(shown);
    return QString();
}

void DeleteBakFiles(const QString& folder)
{
    QDir dir(QDir::fromNativeSeparators(folder));
    // Hidden and system files are listed only when asked for; without these flags such backups
    // would stay behind.
    const QStringList names =
        dir.entryList({QStringLiteral("*.bak")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        dir.remove(name);
}

std::optional<int> WebFileNumber(const QString& fileName)
{
    // Anchored at the end only, so any name may come before: "main_WEB1_007.cob" gives 7, while
    // "main_WEB1_7a.cob" gives nothing.
    static const QRegularExpression pattern(QStringLiteral("_WEB1_([0-9]+)\\.cob$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int number = match.captured(1).toInt(&ok);
    // More digits than an int can hold count as no number, so such a file does not affect the next
    // version.
    return ok ? std::optional<int>(number) : std::nullopt;
}

int HighestWebFileNumber(const QString& programFolder, const QString& rel)
{
    // A folder that does not exist yet lists nothing, which leaves 0 and makes the first new file
    // number 1.
    const QDir folder(programFolder + WebFolder(rel));
    const QString pattern = LastElement(rel) + WebFileInfix + QStringLiteral("*.cob");
    int highest = 0;
    // Folders are listed too, so a folder with a web file's name also occupies its number.
    for (const QString& name :
         folder.entryList({pattern}, QDir::AllEntries | QDir::Hidden | QDir::System))
        highest = qMax(highest, WebFileNumber(name).value_or(0));
    return highest;
}

QString MakeWebFileName(const QString& programFolder, const QString& rel, bool rewriteLast,
                        QString* error)
{
    const int highest = HighestWebFileNumber(programFolder, rel);
    const int number = rewriteLast ? highest : highest + 1;
    for (const QString& folder : {CobFolder, WebFolder(rel)}) {
        *error = MakeFolder(programFolder, folder);
        if (!error->isEmpty())
            return QString();
    }
    return QDir::toNativeSeparators(WebFolder(rel) + QLatin1Char('/') + LastElement(rel) +
                                    WebFileInfix + VersionSuffix(number) + QStringLiteral(".cob"));
}

TProgramCall ConverterCommand(const QString& programFolder, const QString& converterCommand)
{
    QStringList words = QProcess::splitCommand(converterCommand);
    // An empty or blank setting gives no words and falls back to the default program.
    if (words.isEmpty())
        words = QStringList{DefaultConverter};
    // Taking the first word leaves only the arguments in words for the return below.
    const QString program = ResolveProgram(programFolder, words.takeFirst());
    return {program, words};
}

TProgramCall ConverterCall(const QString& programFolder, const QString& converterCommand,
                           const QString& rel, const QString& webFileName)
{
    TProgramCall call = ConverterCommand(programFolder, converterCommand);
    // The setting's own words stay in front: "tool -q" runs tool with -q /d rel /o webFileName.
    call.Arguments += QStringList{QStringLiteral("/d"), rel, QStringLiteral("/o"), webFileName};
    return call;
}

QString ConverterNotFound(const QString& programFolder, const QString& program)
{
    const QFileInfo found(program);
    // An absolute path from the settings comes through ResolveProgram untested, so the file is
    // checked here.
    if (found.isAbsolute() && found.isFile() && found.isExecutable())
        return QString();
    // An absolute path was not searched for, so no search places are named.
    const QString where =
        found.isAbsolute()
            ? QString()
            : QStringLiteral(" in the program folder %1 nor on the search path (PATH)")
                  .arg(QDir::toNativeSeparators(programFolder));
    return QStringLiteral("The converter \"%1\" was not found%2; the key Converter= of section "
                          "[Global] in dvl.ini names another one.")
        .arg(QDir::toNativeSeparators(program), where);
}

// The order of the checks matters: a converter stopped at the limit may also look crashed or have
// a bad exit code, and one that never started has no meaningful exit code. The first cause found
// is the one told.
QString ConverterFailure(const TProcessRunner& converter, bool timedOut, quint32 limitMs,
                         const QString& outputFile)
{
    if (timedOut)
        return QStringLiteral("The converter did not end within %1 s and was stopped.")
            .arg(limitMs / 1000.0);
    if (converter.StartFailed())
        return QStringLiteral("The converter could not be started: %1").arg(converter.StartError());
    if (converter.Crashed())
        return QStringLiteral("The converter ended abnormally.");
    if (converter.ExitCode() != 0)
        return QStringLiteral("The converter ended with exit code %1.").arg(converter.ExitCode());
    // An exit code of 0 alone is not enough; the output file must exist as well.
    if (!QFileInfo(outputFile).isFile())
        return QStringLiteral("The converter made no output file %1.")
            .arg(QDir::toNativeSeparators(outputFile));
    return QString();
}
