#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class TProcessRunner;

struct TWebBuildTimings
{
    // A converter still running after this long is stopped and the build fails.
    quint32 ConverterLimitMs = 60000;
};

// The command that starts the converter, as dvl.ini Global/Converter gives it when not set.
inline const QString DefaultConverter = QStringLiteral("web2cob.exe");

// Paths are relative to the program folder, which ends with a separator; the results use the
// platform's separators, as the operator sees them.

// The file a field names; a relative path counts from the program folder.
QString PathFromProgramFolder(const QString& programFolder, const QString& fieldText);

// Where a picker of web files opens: the folder of the file that fieldText names when that
// folder is there, else cob/ of the program folder when that is there, else the program folder.
QString WebFilesFolder(const QString& programFolder, const QString& fieldText);

// The source folder's path inside the program folder; empty when it is not inside it.
QString RelativeToProgramFolder(const QString& programFolder, const QString& path);
// Empty when the web pages can be built from sourceFolder; otherwise what the operator is told.
QString SourceFolderProblem(const QString& programFolder, const QString& sourceFolder);

// Deletes the files matching *.bak directly in folder; failures are passed over.
void DeleteBakFiles(const QString& folder);

// The version number of a web file name: all the digits after "_WEB1_"; none for anything else.
std::optional<int> WebFileNumber(const QString& fileName);
// The highest version among the web files of rel, 0 when there is none.
int HighestWebFileNumber(const QString& programFolder, const QString& rel);
// The relative name of the web file to build, its folder made; empty with the reason in error.
QString MakeWebFileName(const QString& programFolder, const QString& rel, bool rewriteLast,
                        QString* error);

struct TProgramCall
{
    QString Program;
    QStringList Arguments;
};

// The program of converterCommand and the words it gives before the build's own arguments. The
// command is split like a command line, never run through a shell; its program is looked for in
// the program folder first, then on the search path, and stays as written when it is in neither.
TProgramCall ConverterCommand(const QString& programFolder, const QString& converterCommand);
// The converter's whole call for building rel into webFileName.
TProgramCall ConverterCall(const QString& programFolder, const QString& converterCommand,
                           const QString& rel, const QString& webFileName);
// Empty when the converter's program (as ConverterCommand found it) can be started; otherwise the
// memo line that names what was looked for, where, and the setting that chooses another one.
QString ConverterNotFound(const QString& programFolder, const QString& program);

// Empty when the converter did its work; otherwise the memo line that says why not.
QString ConverterFailure(const TProcessRunner& converter, bool timedOut, quint32 limitMs,
                         const QString& outputFile);
