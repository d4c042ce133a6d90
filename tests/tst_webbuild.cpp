#include "pipeline/uWebBuild.h"
#include "settings/uHistory.h"
#include "settings/uSettingsFile.h"
#include "support/ProcessAlive.h"
#include "support/ui/PipelineEnds.h"
#include "support/ui/TFakeDialogs.h"
#include "ui/uMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The tables write paths with '/', while the program works with the platform's separators: on
// Windows "cob/pages" becomes "cob\pages", elsewhere it stays as it is.
QString Native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// A program called base, as the platform names executables: with the stand-in's suffix (".exe"
// on Windows), without one elsewhere.
QString ExecutableName(const QString& base)
{
    const QString suffix = QFileInfo(QStringLiteral(TEST_PROCESS_OUTPUT)).suffix();
    return suffix.isEmpty() ? base : base + QLatin1Char('.') + suffix;
}

// Makes an empty file together with the folders above it, and empties a file that is already
// there. The result of mkpath is not looked at, because a missing folder makes the open fail and
// so shows in the return value.
bool MakeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

} // namespace

class tst_WebBuild : public TWindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void webFileNumber_data();
    void webFileNumber();
    void webFileName_data();
    void webFileName();
    void folderNotCreated_data();
    void folderNotCreated();
    void relativeToProgramFolder_data();
    void relativeToProgramFolder();
    void sourceFolderProblem_data();
    void sourceFolderProblem();
    void bakFilesDeletedOnlyDirectly();
    void converterCall_data();
    void converterCall();

    void build_data();
    void build();
    void relativeSourceFromProgramFolder();
    void buildGoesIntoHistory_data();
    void buildGoesIntoHistory();
    void converterFromSettings();
    void missingConverterCostsNothing_data();
    void missingConverterCostsNothing();
    void badSourceStopsBeforeAnything();
    void oneOperationAtATime();
    void closingStopsConverter();
    void timeLimitEndsConverterWithItsChildren();

private:
    // Ends with a separator, which InProgram relies on when it simply appends: InProgram("") is
    // the program folder itself.
    QString ProgramFolder() const { return m_dir->path() + QLatin1Char('/'); }
    QString InProgram(const QString& path) const { return ProgramFolder() + path; }
    void InstallConverter(const QString& name = QStringLiteral("web2cob.exe")) const;
    void OpenWindow(const QString& sourceFolder);
    QStringList InfoLines() const;

    // Declared before the window, so that even without cleanup the window would be destroyed first
    // and the folder it works in last.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TfDovrel> m_window;
};

void tst_WebBuild::init()
{
    // A program folder with blanks in its path, which the converter's start must keep whole.
    m_dir =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/dovrel web-XXXXXX"));
    QVERIFY(m_dir->isValid());
    StartWindowTest();
    // Child processes inherit the environment, so a list of actions left by the test before would
    // steer this test's converter.
    qunsetenv("DOVREL_HELPER_ACTIONS");
}

void tst_WebBuild::cleanup()
{
    // The window goes before its program folder: it keeps files such as dvl.ini there, and a
    // window still alive could write into a folder being removed.
    m_window.reset();
    m_dir.reset();
    EndWindowTest();
}

// The default name is the one the program looks for when no setting names a converter, and it
// keeps its ".exe" on every platform. QFile::copy does not overwrite, so a second call with the
// same name in one test fails.
void tst_WebBuild::InstallConverter(const QString& name) const
{
    QVERIFY(QFile::copy(QStringLiteral(TEST_PROCESS_OUTPUT), InProgram(name)));
}

// Makes the window without showing it. The source folder goes into both the member and the edit
// field, so that the two agree whichever of them a build reads.
void tst_WebBuild::OpenWindow(const QString& sourceFolder)
{
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    m_window->FSourceFolder = sourceFolder;
    m_window->EdtFrom->setText(sourceFolder);
}

// The memo's text as one entry for each line. A text that ends with a line break gives a closing
// empty entry, which is why many expected lists end with "".
QStringList tst_WebBuild::InfoLines() const
{
    return m_window->Info->toPlainText().split(QLatin1Char('\n'));
}

void tst_WebBuild::webFileNumber_data()
{
    QTest::addColumn<QString>("fileName");
    // The table writes -1 where the function gives back no number at all; value_or makes the same
    // swap in the test.
    QTest::addColumn<int>("number");
    QTest::addRow("two digits") << "pages_WEB1_07.cob" << 7;
    QTest::addRow("three digits count whole") << "pages_WEB1_100.cob" << 100;
    QTest::addRow("a stray single digit") << "pages_WEB1_1.cob" << 1;
    QTest::addRow("leading zeros") << "pages_WEB1_0012.cob" << 12;
    QTest::addRow("letters are no number") << "pages_WEB1_x5.cob" << -1;
    QTest::addRow("no number part") << "pages_WEB1.cob" << -1;
    // 99999999999 is beyond the 2147483647 that a 32-bit int holds; it has to count as no number,
    // not as a wrapped one.
    QTest::addRow("too large a number") << "pages_WEB1_99999999999.cob" << -1;
    QTest::addRow("extension in capitals") << "PAGES_WEB1_03.COB" << 3;
}

void tst_WebBuild::webFileNumber()
{
    QFETCH(QString, fileName);
    QFETCH(int, number);
    QCOMPARE(WebFileNumber(fileName).value_or(-1), number);
}

void tst_WebBuild::webFileName_data()
{
    QTest::addColumn<QString>("rel");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<bool>("rewriteLast");
    QTest::addColumn<QString>("name");
    // Names for a run of versions, padded to two digits: versions(1, 9) gives pages_WEB1_01.cob up
    // to pages_WEB1_09.cob.
    auto versions = [](int from, int to) {
        QStringList names;
        for (int n = from; n <= to; ++n)
            names << QStringLiteral("pages_WEB1_%1.cob").arg(n, 2, 10, QLatin1Char('0'));
        return names;
    };
    QTest::addRow("none, new version")
        << "pages" << QStringList() << false << "cob/pages/pages_WEB1_01.cob";
    QTest::addRow("01 to 09, new version")
        << "pages" << versions(1, 9) << false << "cob/pages/pages_WEB1_10.cob";
    QTest::addRow("01 to 12, rewrite last")
        << "pages" << versions(1, 12) << true << "cob/pages/pages_WEB1_12.cob";
    // An empty folder behaves as if its highest number were 0: a new version gets 0 + 1 = 01, as
    // in the first row, while rewriting the last one keeps 00.
    QTest::addRow("none, rewrite last")
        << "pages" << QStringList() << true << "cob/pages/pages_WEB1_00.cob";
    // Two digits are the least width, not a limit: 99 + 1 gives 100, written whole.
    QTest::addRow("01 to 99, new version")
        << "pages" << versions(1, 99) << false << "cob/pages/pages_WEB1_100.cob";
    // Guards against comparing names as text, where "100" sorts before "99": the highest would
    // then be 99, and the next build would write over version 100.
    QTest::addRow("after 100 comes 101, 100 is kept")
        << "pages" << versions(1, 99) + QStringList{"pages_WEB1_100.cob"} << false
        << "cob/pages/pages_WEB1_101.cob";
    QTest::addRow("100, rewrite last")
        << "pages" << QStringList{"pages_WEB1_100.cob"} << true << "cob/pages/pages_WEB1_100.cob";
    // The stray file counts by its value 1, but the new name is padded again, so the result is 02
    // and not 2.
    QTest::addRow("a stray _1 counts as 1")
        << "pages" << QStringList{"pages_WEB1_1.cob"} << false << "cob/pages/pages_WEB1_02.cob";
    QTest::addRow("a non-number is passed over")
        << "pages" << QStringList{"pages_WEB1_05.cob", "pages_WEB1_beta.cob", "pages_WEB1.cob"}
        << false << "cob/pages/pages_WEB1_06.cob";
    QTest::addRow("other sites' files do not count")
        << "pages" << QStringList{"other_WEB1_07.cob", "pages_WEB1_02.cob"} << false
        << "cob/pages/pages_WEB1_03.cob";
    // The path below cob repeats the whole relative folder, while the file name takes only its
    // last element, "pages".
    QTest::addRow("nested folder named after its last element")
        << "www/pages" << QStringList{"pages_WEB1_04.cob"} << false
        << "cob/www/pages/pages_WEB1_05.cob";
}

void tst_WebBuild::webFileName()
{
    QFETCH(QString, rel);
    QFETCH(QStringList, existing);
    QFETCH(bool, rewriteLast);
    QFETCH(QString, name);
    // Versions are looked for below cob, not in the source folder. In rows without existing files
    // the cob folder is not there yet, so the call has to make it.
    for (const QString& file : existing)
        QVERIFY(MakeFile(InProgram("cob/" + rel + "/" + file)));
    QString error;
    QCOMPARE(MakeWebFileName(ProgramFolder(), Native(rel), rewriteLast, &error), Native(name));
    QVERIFY(error.isEmpty());
    // Besides giving back a name relative to the program folder, the function must leave the
    // target folder ready for the converter to write into.
    QVERIFY(QFileInfo(InProgram(QFileInfo(name).path())).isDir());
}

void tst_WebBuild::folderNotCreated_data()
{
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<QString>("error");
    QTest::addRow("cob is a file") << "cob"
                                   << "cob directory not exist and succeed not created";
    QTest::addRow("cob/pages is a file")
        << "cob/pages" << Native("cob/pages") + " directory not exist and succeed not created";
}

// The design's line, then the folder's whole path and the system's reason.

void tst_WebBuild::folderNotCreated()
{
    QFETCH(QString, blocker);
    QFETCH(QString, error);
    QVERIFY(MakeFile(InProgram(blocker)));
    QString reason;
    QCOMPARE(MakeWebFileName(ProgramFolder(), QStringLiteral("pages"), false, &reason), QString());
    const QString folderLine = "The folder " + Native(InProgram(blocker)) + " could not be made: ";
    QVERIFY2(reason.startsWith(error + '\n' + folderLine) &&
                 reason.size() > error.size() + folderLine.size() + 2 && reason.endsWith('.'),
             qPrintable(reason));
}

void tst_WebBuild::relativeToProgramFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("rel");
    QTest::addRow("direct sub-folder") << "pages"
                                       << "pages";
    QTest::addRow("with a closing separator") << "pages/"
                                              << "pages";
    QTest::addRow("nested") << "www/pages" << Native("www/pages");
    // An empty result means "not below the program folder", and the program folder itself counts
    // as that too.
    QTest::addRow("the program folder itself") << ""
                                               << "";
    // The sibling's path begins with the same characters as the program folder's. A check that
    // compares only the start of the text, without a separator after it, would take it for a
    // sub-folder.
    QTest::addRow("a sibling with the same start") << "@sibling"
                                                   << "";
    // As text this path lies inside, but it resolves to the program folder's parent, so the dots
    // must be worked out before the comparison.
    QTest::addRow("a parent folder through ..") << "pages/../.."
                                                << "";
}

void tst_WebBuild::relativeToProgramFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, rel);
    // The temporary folder's name is known only at run time, so the row holds a mark. For a folder
    // "dovrel web-Ab12Cd" the path leads to "../dovrel web-Ab12Cdx/pages".
    if (path == "@sibling")
        path = "../" + QFileInfo(m_dir->path()).fileName() + "x/pages";
    QCOMPARE(RelativeToProgramFolder(ProgramFolder(), Native(InProgram(path))), rel);
}

void tst_WebBuild::sourceFolderProblem_data()
{
    QTest::addColumn<QString>("source");
    // A part of the expected message; empty means that the folder is accepted. A leading '@' in
    // the source stands for the program folder.
    QTest::addColumn<QString>("problem");
    QTest::addRow("inside") << "@pages"
                            << "";
    QTest::addRow("nested inside") << "@www/pages"
                                   << "";
    QTest::addRow("the program folder") << "@"
                                        << "is not a folder inside the program folder";
    QTest::addRow("the D:/ default") << "D:/"
                                     << "is not a folder inside the program folder";
    QTest::addRow("outside") << QDir::tempPath() << "is not a folder inside the program folder";
    // Refused although a folder "pages" does exist in the program folder: a source has to be given
    // as a full path.
    QTest::addRow("a relative path") << "pages"
                                     << "is not a folder inside the program folder";
    QTest::addRow("inside but missing") << "@missing"
                                        << "does not exist";
}

void tst_WebBuild::sourceFolderProblem()
{
    QFETCH(QString, source);
    QFETCH(QString, problem);
    // Both folders are made for every row, so "@missing" is the one inside path that does not
    // exist.
    QVERIFY(QDir().mkpath(InProgram("pages")));
    QVERIFY(QDir().mkpath(InProgram("www/pages")));
    if (source.startsWith('@'))
        source = InProgram(source.mid(1));
    const QString found = SourceFolderProblem(ProgramFolder(), Native(source));
    // The accepted case needs a comparison of its own, because every text contains the empty
    // string and the check below would pass with any message.
    if (problem.isEmpty())
        QCOMPARE(found, QString());
    else
        QVERIFY2(found.contains(problem), qPrintable(found));
}

void tst_WebBuild::bakFilesDeletedOnlyDirectly()
{
    // The first three must go: a plain .bak, a hidden one and one in capitals, whatever the
    // platform thinks of case. The others only have .bak inside the name or lie one folder deeper.
    const QStringList files{"pages/a.bak",    "pages/.hidden.bak",  "pages/B.BAK",
                            "pages/keep.txt", "pages/keep.bak.txt", "pages/sub/b.bak"};
    for (const QString& file : files)
        QVERIFY(MakeFile(InProgram(file)));
    DeleteBakFiles(Native(InProgram("pages")));
    QStringList left;
    for (const QString& file : files) {
        if (QFileInfo::exists(InProgram(file)))
            left << file;
    }
    QCOMPARE(left, QStringList({"pages/keep.txt", "pages/keep.bak.txt", "pages/sub/b.bak"}));
}

void tst_WebBuild::converterCall_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("program");
    // The words of the setting that follow the program; they come before the arguments the build
    // adds itself. In the program column '@' stands for the program folder and "~runner" for the
    // copy on the search path.
    QTest::addColumn<QStringList>("leading");
    QTest::addRow("default, in the program folder") << "web2cob.exe"
                                                    << "@web2cob.exe" << QStringList();
    QTest::addRow("empty means the default") << ""
                                             << "@web2cob.exe" << QStringList();
    // A program that is nowhere stays as written (wine itself may well be installed).
    QTest::addRow("a runner before it") << "no-such-runner web2cob.exe"
                                        << "no-such-runner" << QStringList{"web2cob.exe"};
    // Quotes hold words with blanks together and are then dropped: the setting gives the program
    // "my conv" and one argument "a b", not four words.
    QTest::addRow("quoted words stay whole") << "\"my conv\" \"a b\""
                                             << "my conv" << QStringList{"a b"};
    QTest::addRow("on the search path") << "runner -e"
                                        << "~runner" << QStringList{"-e"};
}

void tst_WebBuild::converterCall()
{
    QFETCH(QString, setting);
    QFETCH(QString, program);
    QFETCH(QStringList, leading);
    InstallConverter();
    // The search path holds only a folder of the test's own, so that what is installed on the
    // machine (a wine, a sh) cannot change the outcome.
    const QTemporaryDir searchPath;
    // The copy carries the platform's suffix, so that the setting's bare "runner" can be found as
    // runner.exe on Windows. The row expects the full path back, not the word as written.
    const QString runner = searchPath.filePath(ExecutableName(QStringLiteral("runner")));
    QVERIFY(QFile::copy(QStringLiteral(TEST_PROCESS_OUTPUT), runner));
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QDir::toNativeSeparators(searchPath.path()).toLocal8Bit());
    // A failing QCOMPARE returns from the test at once; the guard puts PATH back on that way out
    // too, so that later tests do not run with the test's search path.
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", oldPath); });
    if (program.startsWith('@'))
        program = InProgram(program.mid(1));
    else if (program == "~runner")
        program = runner;
    const TProgramCall call =
        ConverterCall(ProgramFolder(), setting, QStringLiteral("pages"), Native("cob/p/p.cob"));
    QCOMPARE(QDir::fromNativeSeparators(call.Program), program);
    // The order is fixed: the setting's own words first, then /d with the source folder and /o
    // with the output file. With a runner in front, its argument web2cob.exe therefore comes
    // before all of these.
    QCOMPARE(call.Arguments, leading + QStringList({"/d", "pages", "/o", Native("cob/p/p.cob")}));
}

void tst_WebBuild::build_data()
{
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QStringList>("lines");
    const QString name = Native("cob/pages/pages_WEB1_01.cob");
    // Two things about the output are checked along the way: the carriage return does not show in
    // the memo, and "done", which ends without a line break, still gets a line of its own.
    QTest::addRow("success") << "out:converting\\r\\n output out:done"
                             << QStringList{"Creating web file...", "converting", "done",
                                            "Web file created successful.", ""};
    QTest::addRow("exit code") << "out:bad\\n output exit:3"
                               << QStringList{"Creating web file...", "bad",
                                              "The converter ended with exit code 3.",
                                              "Web file creating failed.", ""};
    // Exit code 0 alone is no success; the output file has to exist as well. '@' becomes the
    // program folder, so the message names the full path.
    QTest::addRow("no output file")
        << "exit:0"
        << QStringList{"Creating web file...", "The converter made no output file @" + name + ".",
                       "Web file creating failed.", ""};
    QTest::addRow("past the time limit")
        << "out:started\\n sleep:20000 output"
        << QStringList{"Creating web file...", "started",
                       "The converter did not end within 2 s and was stopped.",
                       "Web file creating failed.", ""};
}

void tst_WebBuild::build()
{
    QFETCH(QString, actions);
    QFETCH(QStringList, lines);
    InstallConverter();
    qputenv("DOVREL_HELPER_ACTIONS", actions.toUtf8());
    QVERIFY(QDir().mkpath(InProgram("pages")));
    OpenWindow(Native(InProgram("pages")));
    m_window->EdtWebFile->setText(QStringLiteral("previous.cob"));
    // Only the converter that sleeps runs into a short limit; the others keep the real one, so
    // that a slow start on a busy machine cannot end them.
    if (actions.contains(QLatin1String("sleep:")))
        m_window->WebBuildTimings.ConverterLimitMs = 2000;
    m_window->BtnCreate->click();
    QVERIFY(PipelineEnds(*m_window));
    for (QString& line : lines)
        line.replace('@', Native(ProgramFolder()));
    QStringList shown = InfoLines();
    for (int i = 0; i < lines.size() && i < shown.size(); ++i) {
        if (lines[i].endsWith('*') && shown[i].startsWith(lines[i].chopped(1)))
            shown[i] = lines[i];
    }
    QCOMPARE(shown, lines);
    const bool succeeded = lines.contains("Web file created successful.");
    QCOMPARE(m_window->EdtWebFile->text(),
             succeeded ? Native("cob/pages/pages_WEB1_01.cob") : QStringLiteral("previous.cob"));
    QVERIFY(m_window->BtnCreate->isEnabled());
    QVERIFY(!m_window->PipelineProgress->isVisibleTo(m_window.get()));
}

// "pages" typed into From names the program folder's pages, wherever the program was started
// from, for the build and for the backup files alike.
void tst_WebBuild::relativeSourceFromProgramFolder()
{
    InstallConverter();
    qputenv("DOVREL_HELPER_ACTIONS", "output");
    QVERIFY(QDir().mkpath(InProgram("pages")));
    QVERIFY(MakeFile(InProgram("pages/old.bak")));
    QVERIFY(QDir::currentPath() != QDir::cleanPath(ProgramFolder()));
    OpenWindow(QStringLiteral("pages"));
    m_window->EdtFrom->setText(QStringLiteral("pages"));
    m_window->BtnCreate->click();
    QVERIFY(PipelineEnds(*m_window));
    QCOMPARE(InfoLines(),
             QStringList({"Creating web file...", "Web file created successful.", ""}));
    QCOMPARE(m_window->EdtWebFile->text(), Native("cob/pages/pages_WEB1_01.cob"));
    QVERIFY(!QFileInfo::exists(InProgram("pages/old.bak")));
}

void tst_WebBuild::buildGoesIntoHistory_data()
{
    QTest::addColumn<QString>("actions");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("outcome");
    QTest::addRow("built") << "output" << true << "ok";
    QTest::addRow("failed") << "exit:3" << true << "failed";
    // The outcome column stays "ok" here: a history that cannot be written must not turn a good
    // build into a failed one.
    QTest::addRow("history cannot be written") << "output" << false << "ok";
}

void tst_WebBuild::buildGoesIntoHistory()
{
    QFETCH(QString, actions);
    QFETCH(bool, writable);
    QFETCH(QString, outcome);
    InstallConverter();
    qputenv("DOVREL_HELPER_ACTIONS", actions.toUtf8());
    QVERIFY(QDir().mkpath(InProgram("pages")));
    // A folder below a plain file can be made by nobody.
    QFile plain(InProgram("plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString folder = writable ? InProgram("data") : InProgram("plain/data");
    QVERIFY(QDir().mkpath(InProgram("data")));
    m_window =
        std::make_unique<TfDovrel>(ProgramFolder(), TApplicationFolders{.DataFolder = folder});
    m_window->FSourceFolder = Native(InProgram("pages"));
    m_window->EdtFrom->setText(m_window->FSourceFolder);
    // The memo says once that the history cannot be written; the builds go on.
    m_window->BtnCreate->click();
    QVERIFY(PipelineEnds(*m_window));
    QCOMPARE(InfoLines().filter("history").size(), writable ? 0 : 1);
    m_window->BtnCreate->click();
    QVERIFY(PipelineEnds(*m_window));
    QCOMPARE(InfoLines().filter("history").size(), 0);
    QCOMPARE(InfoLines().filter("Web file created successful.").size(), outcome == "ok" ? 1 : 0);
    const QList<TOperationRecord> records = THistory(folder).Read();
    QCOMPARE(records.size(), writable ? 2 : 0);
    if (!writable)
        return;
    QCOMPARE(records.at(1).Operation, QStringLiteral("build"));
    QCOMPARE(records.at(1).Outcome, outcome);
    QCOMPARE(records.at(1).IP, QString());
    QCOMPARE(records.at(1).File,
             outcome == "ok" ? Native(InProgram("cob/pages/pages_WEB1_02.cob")) : QString());
    QCOMPARE(records.at(1).Message, outcome == "ok"
                                        ? QStringLiteral("Web file created successful.")
                                        : QStringLiteral("The converter ended with exit code 3."));
}

void tst_WebBuild::converterFromSettings()
{
    const QString program = ExecutableName(QStringLiteral("conv"));
    const QString converter = program + QStringLiteral(" args");
    InstallConverter(program);
    {
        QFile settings(InProgram("dvl.ini"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[Global]\nConverter = " + converter.toUtf8() + "\n");
    }
    QVERIFY(QDir().mkpath(InProgram("www/pages")));
    OpenWindow(Native(InProgram("www/pages")));
    m_window->ChBBakDel->setChecked(false);
    m_window->RGRewriteRewriteLast->setChecked(true);
    m_window->BtnCreateClick();
    QVERIFY(PipelineEnds(*m_window));
    const QString name = Native("cob/www/pages/pages_WEB1_00.cob");
    // Not started as the converter, the stand-in runs its arguments as actions.
    QCOMPARE(InfoLines(),
             QStringList({"Creating web file...", "args", "/d", Native("www/pages"), "/o", name,
                          "The converter made no output file " + Native(InProgram(name)) + ".",
                          "Web file creating failed.", ""}));
    m_window.reset();
    const TSettingsFile saved = TSettingsFile::Load(InProgram("dvl.ini"));
    QCOMPARE(saved.ReadString("Global", "Converter", QString()), converter);
}

void tst_WebBuild::missingConverterCostsNothing_data()
{
    QTest::addColumn<QByteArray>("settings");
    // '@' stands for the program folder in both columns. Empty settings mean that no dvl.ini is
    // written at all.
    QTest::addColumn<QString>("line");
    const QString where = " nor on the search path (PATH)";
    const QString key = "; the key Converter= of section [Global] in dvl.ini names another one.";
    QTest::addRow("the default") << QByteArray()
                                 << "The converter \"web2cob.exe\" was not found "
                                    "in the program folder @" +
                                        where + key;
    // The message names the program alone, without its quotes' effect on the words after it: the
    // argument /x is left out.
    QTest::addRow("a command of dvl.ini")
        << QByteArray("[Global]\nConverter=\"no such converter\" /x\n")
        << "The converter \"no such converter\" was not found in the program folder @" + where +
               key;
    // A converter given with a path is looked for only there, so the message says nothing of the
    // program folder or the search path.
    QTest::addRow("an absolute path")
        << QByteArray("[Global]\nConverter=/nowhere/web2cob.exe\n")
        << "The converter \"" + Native("/nowhere/web2cob.exe") + "\" was not found" + key;
    // The program folder holds web2cob.txt, a file that is no program.
    QTest::addRow("a file that is not executable, by its path")
        << QByteArray("[Global]\nConverter=\"@web2cob.txt\"\n")
        << "The converter \"@web2cob.txt\" was not found" + key;
    QTest::addRow("a file that is not executable, by its name")
        << QByteArray("[Global]\nConverter=web2cob.txt\n")
        << "The converter \"web2cob.txt\" was not found in the program folder @" + where + key;
}

void tst_WebBuild::missingConverterCostsNothing()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, line);
    if (!settings.isEmpty()) {
        QFile file(InProgram("dvl.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(settings.replace('@', ProgramFolder().toLocal8Bit()));
    }
    QVERIFY(MakeFile(InProgram("web2cob.txt")));
    QVERIFY(MakeFile(InProgram("pages/old.bak")));
    OpenWindow(Native(InProgram("pages")));
    m_window->EdtWebFile->setText(QStringLiteral("previous.cob"));
    QVERIFY(m_window->ChBBakDel->isChecked());
    m_window->BtnCreateClick();
    QVERIFY(PipelineEnds(*m_window));
    QCOMPARE(InfoLines(),
             QStringList({"Creating web file...", line.replace('@', Native(ProgramFolder())),
                          "Web file creating failed.", ""}));
    QVERIFY(QFileInfo::exists(InProgram("pages/old.bak")));
    QVERIFY(!QFileInfo::exists(InProgram("cob")));
    QCOMPARE(m_window->EdtWebFile->text(), QStringLiteral("previous.cob"));
}

void tst_WebBuild::badSourceStopsBeforeAnything()
{
    InstallConverter();
    const QString mark = InProgram("converter ran");
    qputenv("DOVREL_HELPER_ACTIONS", ("touch:" + mark).toUtf8());
    QVERIFY(MakeFile(InProgram("old.bak")));
    OpenWindow(Native(ProgramFolder()));
    m_dialogs->ExpectBox(TFakeDialogs::TKind::Error);
    m_window->BtnCreateClick();
    QVERIFY(PipelineEnds(*m_window));
    QVERIFY(m_dialogs->Shown().last().Text.contains("is not a folder inside the program folder"));
    QCOMPARE(InfoLines(), QStringList({"Creating web file...", "Web file creating failed."}));
    QVERIFY(QFileInfo::exists(InProgram("old.bak")));
    QVERIFY(!QFileInfo::exists(InProgram("cob")));
    QTest::qWait(200);
    QVERIFY(!QFileInfo::exists(mark));
}

void tst_WebBuild::oneOperationAtATime()
{
    InstallConverter();
    qputenv("DOVREL_HELPER_ACTIONS", "sleep:800 output");
    QVERIFY(QDir().mkpath(InProgram("pages")));
    OpenWindow(Native(InProgram("pages")));
    m_window->show();
    bool checked = false;
    QTimer::singleShot(200, this, [&] {
        QVERIFY(m_window->PipelineBusy());
        QVERIFY(m_window->PipelineProgress->isVisible());
        for (QPushButton* button :
             {m_window->BtnCreate, m_window->BtnUploadWeb, m_window->BtnUploadFW})
            QVERIFY(!button->isEnabled());
        // A second start while the first waits is refused and leaves the memo alone.
        m_window->BtnUploadWebClick();
        QCOMPARE(InfoLines(), QStringList{"Creating web file..."});
        checked = true;
    });
    m_window->BtnCreateClick();
    QVERIFY(PipelineEnds(*m_window));
    QVERIFY(checked);
    QCOMPARE(InfoLines().value(1), QStringLiteral("Web file created successful."));
    QVERIFY(!m_window->PipelineBusy());
    QVERIFY(m_window->BtnUploadWeb->isEnabled());
    QVERIFY(!m_window->PipelineProgress->isVisible());
}

void tst_WebBuild::closingStopsConverter()
{
    InstallConverter();
    const QString mark = InProgram("converter finished");
    qputenv("DOVREL_HELPER_ACTIONS", ("sleep:1500 touch:" + mark).toUtf8());
    QVERIFY(QDir().mkpath(InProgram("pages")));
    OpenWindow(Native(InProgram("pages")));
    m_window->show();
    m_dialogs->ExpectQuestion(true);
    QTimer::singleShot(200, m_window.get(), &QWidget::close);
    m_window->BtnCreateClick();
    QVERIFY(PipelineEnds(*m_window));
    QVERIFY(m_dialogs->Shown().last().Text.startsWith("A web file build is running."));
    QTRY_VERIFY(!m_window->isVisible());
    m_window.reset();
    QVERIFY(TSettingsFile::Load(InProgram("dvl.ini")).SectionPresent("PATHS"));
    QTest::qWait(1800);
    QVERIFY(!QFileInfo::exists(mark));
}

void tst_WebBuild::timeLimitEndsConverterWithItsChildren()
{
    InstallConverter();
    // Apart from the program folder, whose blank would split the helper's list of actions.
    QTemporaryDir pids;
    const QString converterPid = pids.filePath(QStringLiteral("converter.pid"));
    const QString childPid = pids.filePath(QStringLiteral("child.pid"));
    qputenv("DOVREL_HELPER_ACTIONS",
            ("pid:" + converterPid + " child:" + childPid + " sleep:20000").toUtf8());
    QVERIFY(QDir().mkpath(InProgram("pages")));
    OpenWindow(Native(InProgram("pages")));
    m_window->WebBuildTimings.ConverterLimitMs = 2000;
    m_window->BtnCreateClick();
    QVERIFY(PipelineEnds(*m_window));
    QCOMPARE(InfoLines().value(1),
             QStringLiteral("The converter did not end within 2 s and was stopped."));
    const qint64 converter = PidFromFile(converterPid);
    const qint64 child = PidFromFile(childPid);
    QVERIFY(converter > 0 && child > 0);
    QVERIFY(!ProcessRunning(converter));
    QTRY_VERIFY(!ProcessRunning(child));
}

// The tests make widgets, so this main function sets up a QApplication.
QTEST_MAIN(tst_WebBuild)
#include "tst_webbuild.moc"
