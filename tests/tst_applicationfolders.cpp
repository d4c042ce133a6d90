#include "settings/uApplicationFolders.h"
#include "support/TestUserStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// A program folder, three special folders and a per-user store, all inside one temporary folder.
class TFolderBed
{
public:
    // The folder "prog" must exist before WriteSettings can create dvl.ini in it. The common,
    // local and documents folders are left unmade, so a test that finds them knows that Init made
    // them.
    TFolderBed() : m_store(Path("config")) { QDir().mkpath(Path("prog")); }
    // The destructor body runs before the members are destroyed, so the application folders are
    // given up while the temporary folder and the store still exist.
    ~TFolderBed() { DoneApplicationFolders(); }

    QString Path(const char* relative) const
    {
        return m_root.path() + QLatin1Char('/') + QLatin1String(relative);
    }
    QString ProgramFolder() const { return Path("prog/"); }
    Platform::TSpecialFolders Folders() const
    {
        return {Path("common"), Path("local"), Path("documents")};
    }

    void WriteSettings(const QByteArray& text) const { Write(Path("prog/dvl.ini"), text); }
    static void Write(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        // On a failed open QVERIFY records a test failure and leaves Write before anything is
        // written.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    TApplicationFolders Init() const { return InitApplicationFolders(ProgramFolder(), Folders()); }
    bool StoreMade() const { return m_store.Holds(*UserStore()); }

private:
    // Declared before m_store, because the store's constructor argument calls Path, which reads
    // m_root.
    QTemporaryDir m_root;
    TTestUserStore m_store;
};

class tst_ApplicationFolders : public QObject
{
    Q_OBJECT

private slots:
    void isValidFileName_data();
    void isValidFileName();
    void companyFolder_data();
    void companyFolder();
    void labels_data();
    void labels();
    void defaultStart();
    void unusableCommonFolder_data();
    void unusableCommonFolder();
    void documentsFolderFromStore();
    void demoKeepsItsOwnState();
};

void tst_ApplicationFolders::isValidFileName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addRow("plain") << "Acme" << true;
    QTest::addRow("empty passes") << "" << true;
    QTest::addRow("255 characters") << QString(255, QLatin1Char('a')) << true;
    QTest::addRow("256 characters") << QString(256, QLatin1Char('a')) << false;
    // The bad character stands between two letters, as in "a*b", so the name is refused for that
    // character and not for being short or blank.
    for (const char* bad : {"\"", "*", "/", ":", "<", ">", "?", "\\", "|"})
        QTest::addRow("holds %s", bad) << QStringLiteral("a%1b").arg(QLatin1String(bad)) << false;
    QTest::addRow("blanks and dots are allowed") << "A. B" << true;
}

void tst_ApplicationFolders::isValidFileName()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(IsValidFileName(text), valid);
}

void tst_ApplicationFolders::companyFolder_data()
{
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("folder");
    QTest::addRow("default label") << "KORVO"
                                   << "KorvoLoggers";
    QTest::addRow("lower case") << "korvo"
                                << "KorvoLoggers";
    QTest::addRow("mixed case") << "Korvo"
                                << "KorvoLoggers";
    QTest::addRow("empty") << ""
                           << "KorvoLoggers";
    // A label that fails as a file name gives the default folder instead of an error; the
    // 256-character row takes the same route.
    QTest::addRow("not a file name") << "A:B"
                                     << "KorvoLoggers";
    QTest::addRow("256 characters") << QString(256, QLatin1Char('a')) << "KorvoLoggers";
    QTest::addRow("other company") << "Acme"
                                   << "Acme";
    // The accented letter makes this a different name from the default label, so it comes back
    // unchanged, upper case included.
    QTest::addRow("only a to z are folded")
        << QStringLiteral("KORVO\u00e9") << QStringLiteral("KORVO\u00e9");
    QTest::addRow("with blanks is not the default") << " KORVO"
                                                    << " KORVO";
}

void tst_ApplicationFolders::companyFolder()
{
    QFETCH(QString, company);
    QFETCH(QString, folder);
    QCOMPARE(CompanyFolderFor(company), folder);
}

void tst_ApplicationFolders::labels_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("app");
    QTest::addRow("no settings file") << QByteArray() << "KORVO"
                                      << "KorvoLoggers"
                                      << "Dovrel";
    QTest::addRow("company Acme") << QByteArray("[label]\ncompany=Acme\n") << "Acme"
                                  << "Acme"
                                  << "Dovrel";
    QTest::addRow("appname Tool") << QByteArray("[label]\nappname=Tool\n") << "KORVO"
                                  << "KorvoLoggers"
                                  << "Tool";
    QTest::addRow("company set to empty") << QByteArray("[label]\ncompany=\n") << ""
                                          << "KorvoLoggers"
                                          << "Dovrel";
}

void tst_ApplicationFolders::labels()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, label);
    QFETCH(QString, company);
    QFETCH(QString, app);
    TFolderBed bed;
    if (!settings.isEmpty())
        bed.WriteSettings(settings);
    const TApplicationFolders folders = bed.Init();
    QCOMPARE(folders.CompanyName, label);
    QCOMPARE(folders.AppName, app);
    QCOMPARE(folders.CompanyFolderName, company);
    QCOMPARE(folders.RegistryKeyPath, QStringLiteral("\\Software\\KorvoLoggers\\") + app);
    QCOMPARE(folders.DataFolder,
             bed.Path("common/") + company + QLatin1Char('/') + app + QLatin1Char('/'));
    QCOMPARE(UserStore()->organizationName(), QStringLiteral("KorvoLoggers"));
    QCOMPARE(UserStore()->applicationName(), app);
}

void tst_ApplicationFolders::defaultStart()
{
    TFolderBed bed;
    const TApplicationFolders folders = bed.Init();
    QVERIFY(QFileInfo(bed.Path("common/KorvoLoggers/Dovrel")).isDir());
    QVERIFY(!QFileInfo::exists(bed.Path("common/KorvoLoggers/Dovrel/test.txt")));
    QVERIFY(QFileInfo(bed.Path("documents/KorvoLoggers/Dovrel")).isDir());
    QCOMPARE(folders.DocumentsFolder, bed.Path("documents/KorvoLoggers/Dovrel/"));
    QVERIFY2(bed.StoreMade(), qPrintable(UserStore()->fileName()));
}

void tst_ApplicationFolders::unusableCommonFolder_data()
{
    QTest::addColumn<QString>("blocker");
    // Tests run as root, so permissions stop nothing: a file stands where a folder must be made,
    // or a folder where the test file must be written.
    QTest::addRow("folder cannot be created") << "common/KorvoLoggers";
    QTest::addRow("folder cannot be written") << "common/KorvoLoggers/Dovrel/test.txt/";
}

void tst_ApplicationFolders::unusableCommonFolder()
{
    QFETCH(QString, blocker);
    TFolderBed bed;
    const QString path = bed.Path("") + blocker;
    if (path.endsWith(QLatin1Char('/'))) {
        QVERIFY(QDir().mkpath(path));
    } else {
        QDir().mkpath(bed.Path("common"));
        TFolderBed::Write(path, "in the way");
    }
    const QString dataFolder = bed.Init().DataFolder;
    QCOMPARE(dataFolder, bed.Path("local/KorvoLoggers/Dovrel/"));
    QVERIFY(QFileInfo(dataFolder).isDir());
    QVERIFY(!QFileInfo::exists(dataFolder + QStringLiteral("test.txt")));
}

void tst_ApplicationFolders::documentsFolderFromStore()
{
    TFolderBed bed;
    {
        QSettings store(QSettings::NativeFormat, QSettings::UserScope,
                        QStringLiteral("KorvoLoggers"), QStringLiteral("Dovrel"));
        store.setValue(QStringLiteral("Files/Folder"), bed.Path("papers"));
    }
    // Taken as it stands: no separator added, nothing created.
    QCOMPARE(bed.Init().DocumentsFolder, bed.Path("papers"));
    QVERIFY(QFileInfo(bed.Path("documents/KorvoLoggers/Dovrel")).isDir());
    QVERIFY(!QFileInfo::exists(bed.Path("papers")));
}

// The demo's settings and history stay out of the real ones, in a folder made for them.
void tst_ApplicationFolders::demoKeepsItsOwnState()
{
    TFolderBed bed;
    const TApplicationFolders folders = bed.Init();
    QCOMPARE(folders.SettingsFile, bed.Path("prog/dvl.ini"));
    const TApplicationFolders demo = DemoApplicationFolders(folders);
    QCOMPARE(demo.DataFolder, folders.DataFolder + QStringLiteral("demo/"));
    QVERIFY(QFileInfo(demo.DataFolder).isDir());
    QCOMPARE(demo.SettingsFile, demo.DataFolder + QStringLiteral("dvl.ini"));
    QCOMPARE(demo.DocumentsFolder, folders.DocumentsFolder);
}

// Nothing here opens a window, so a core application without a display is enough.
QTEST_GUILESS_MAIN(tst_ApplicationFolders)
#include "tst_applicationfolders.moc"
