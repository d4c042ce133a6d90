#include "support/NetIsolation.h"
#include "support/ui/PipelineEnds.h"
#include "support/ui/TFakeDialogs.h"
#include "ui/uMain.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// Texts that would run "touch CANARY" if they ever reached a shell.
QList<std::pair<const char*, QString>> HostileTexts()
{
    return {
        {"spaces and semicolon", QStringLiteral("10.0.0.1 ; touch CANARY")},
        {"ampersands", QStringLiteral("x && touch CANARY & touch CANARY")},
        {"pipe", QStringLiteral("x | touch CANARY")},
        {"command substitution", QStringLiteral("$(touch CANARY)")},
        {"back quotes", QStringLiteral("`touch CANARY`")},
        {"quotes", QStringLiteral("\"x\" 'y' \"; touch CANARY; \"'")},
        {"newline", QStringLiteral("x\ntouch CANARY")},
        {"redirection", QStringLiteral("x > CANARY")},
        {"300 characters", QString(280, QLatin1Char('a')) + QStringLiteral(";touch CANARY")},
        {"blanks only", QStringLiteral("   ")},
    };
}

// Whether the system lets a folder bear the name: Windows refuses control characters and any of
// < > : " / \ | ? *, other systems only the separator.
bool FolderNameAllowed(const QString& name)
{
#ifdef Q_OS_WIN
    // Control characters are those with a code below 32, which includes the newline of one of the
    // texts.
    const QString refused = QStringLiteral("<>:\"/\\|?*");
    return std::none_of(name.begin(), name.end(),
                        [&](QChar c) { return c.unicode() < 32 || refused.contains(c); });
#else
    return !name.contains(QLatin1Char('/'));
#endif
}

// What a folder holds, with each file's size and time, so that any change shows.
QStringList Snapshot(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // One entry is the path, the size in bytes and the time of the last change in
        // milliseconds.
        entries << QStringLiteral("%1 %2 %3")
                       .arg(info.filePath())
                       .arg(info.size())
                       .arg(info.lastModified().toMSecsSinceEpoch());
    }
    // The iterator promises no order, so two snapshots can be compared only when sorted.
    entries.sort();
    return entries;
}

} // namespace

// Whatever an operator types into the main window's fields is data: it never reaches a shell,
// never makes the program touch a file outside its folder, and is refused or reported plainly.
class tst_HostileInput : public TWindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void typedIntoField_data();
    void typedIntoField();
    void folderNameReachesConverterWhole_data();
    void folderNameReachesConverterWhole();

private:
    // Ends in a slash, so names are appended to it directly; the two paths below do not.
    QString ProgramFolder() const { return m_root->filePath(QStringLiteral("prog")) + '/'; }
    QString Canary() const { return m_root->filePath(QStringLiteral("canary")); }
    QString Outside() const { return m_root->filePath(QStringLiteral("outside")); }
    void Write(const QString& path, const QByteArray& contents) const;
    QString MemoText() const { return m_window->Info->toPlainText(); }

    std::unique_ptr<QTemporaryDir> m_root;
    // Declared after the folder, so it is destroyed first and the window never outlives the files
    // it works on.
    std::unique_ptr<TfDovrel> m_window;
    QStringList m_outsideBefore;
};

void tst_HostileInput::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(ProgramFolder() + QStringLiteral("pages")));
    QVERIFY(QDir().mkpath(Outside()));
    Write(Outside() + QStringLiteral("/keep.bak"), "backup of someone else");
    Write(Outside() + QStringLiteral("/keep.cob"), "web file of someone else");
    Write(ProgramFolder() + QStringLiteral("site.cob"), QByteArray(700, 'w'));
    // The test helper takes the converter's name, so the window starts it in place of a real one.
    // Its actions come from the environment variable set below, which a child process inherits.
    QVERIFY(QFile::copy(QStringLiteral(TEST_PROCESS_OUTPUT),
                        ProgramFolder() + QStringLiteral("web2cob.exe")));
    qputenv("DOVREL_HELPER_ACTIONS", "args output");
    // Taken once the outside files are complete; a later write to them here would count as a
    // change in cleanup.
    m_outsideBefore = Snapshot(Outside());
    StartWindowTest();
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    m_window->UploadTimings.PassMs = 20;
}

// The window goes first, so that anything it does while closing is covered by the checks. Both
// checks must come before the folder is reset, as that deletes the canary and the outside files
// with it.
void tst_HostileInput::cleanup()
{
    m_window.reset();
    QVERIFY2(!QFile::exists(Canary()), "a typed text reached a shell");
    QCOMPARE(Snapshot(Outside()), m_outsideBefore);
    m_root.reset();
    qunsetenv("DOVREL_HELPER_ACTIONS");
    EndWindowTest();
}

void tst_HostileInput::Write(const QString& path, const QByteArray& contents) const
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
}

void tst_HostileInput::typedIntoField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    // The names are object names, by which the test finds the field. Four fields with ten texts
    // each give 40 rows.
    for (const char* field : {"EdtFrom", "EdtIP", "EdtWebFile", "EdtFWFile"}) {
        for (const auto& [name, text] : HostileTexts())
            QTest::addRow("%s: %s", field, name) << QString::fromLatin1(field) << text;
    }
}

void tst_HostileInput::typedIntoField()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    // A host name that is no address goes to the resolver, which may ask a name server.
    REQUIRE_ISOLATED_NETWORK();
    text.replace(QStringLiteral("CANARY"), Canary());
    m_window->EdtIP->setText(QStringLiteral("127.0.0.1"));
    m_window->EdtWebFile->setText(QStringLiteral("site.cob"));
    m_window->EdtFWFile->setText(QStringLiteral("site.cob"));
    m_window->findChild<QLineEdit*>(field)->setText(text);

    if (field == QLatin1String("EdtFrom")) {
        m_window->EdtFromExit();
        m_dialogs->ExpectBox(TFakeDialogs::TKind::Error);
        m_window->BtnCreate->click();
        QVERIFY(PipelineEnds(*m_window));
        // Read from the program folder, the text names no folder of web pages there.
        QVERIFY2(m_dialogs->Shown().value(0).Text.contains(
                     QRegularExpression(QStringLiteral("is not a folder inside|does not exist"))),
                 qPrintable(m_dialogs->Shown().value(0).Text));
        QVERIFY(MemoText().endsWith(QLatin1String("Web file creating failed.")));
    } else if (field == QLatin1String("EdtFWFile")) {
        m_window->EdtIP->setText(QStringLiteral("not a host"));
        m_window->BtnUploadFWClick();
        QVERIFY(PipelineEnds(*m_window));
        QVERIFY2(MemoText().contains(QLatin1String("No such local file: ")),
                 qPrintable(MemoText()));
        QVERIFY(MemoText().endsWith(QLatin1String("Firmware upload failed.")));
    } else {
        m_window->BtnUploadWebClick();
        QVERIFY(PipelineEnds(*m_window));
        const QString reason = field == QLatin1String("EdtIP")
                                   ? QStringLiteral("Cannot resolve ")
                                   : QStringLiteral("No such local file: ");
        const bool blankHost = field == QLatin1String("EdtIP") && text.trimmed().isEmpty();
        QVERIFY2(MemoText().contains(blankHost ? QStringLiteral("No host given.") : reason),
                 qPrintable(MemoText()));
        QVERIFY2(MemoText().endsWith(QLatin1String("Web upload failed.\n")),
                 qPrintable(MemoText()));
    }
}

void tst_HostileInput::folderNameReachesConverterWhole_data()
{
    QTest::addColumn<QString>("name");
    for (const auto& [name, text] : HostileTexts()) {
        // A file name holds at most 255 bytes.
        if (!text.trimmed().isEmpty() && text.size() <= 255 && FolderNameAllowed(text))
            QTest::addRow("%s", name)
                << QString(text).replace(QStringLiteral("CANARY"), QStringLiteral("canary"));
    }
}

// A folder inside the program folder may bear any name; the converter gets it as one argument.
void tst_HostileInput::folderNameReachesConverterWhole()
{
    QFETCH(QString, name);
    QVERIFY(QDir(ProgramFolder()).mkdir(name));
    m_window->FSourceFolder = QDir::toNativeSeparators(ProgramFolder() + name);
    m_window->EdtFrom->setText(m_window->FSourceFolder);

    m_window->BtnCreate->click();
    QVERIFY(PipelineEnds(*m_window));

    const QString webFile = m_window->EdtWebFile->text();
    QCOMPARE(webFile, QDir::toNativeSeparators(QStringLiteral("cob/%1/%1_WEB1_01.cob").arg(name)));
    QVERIFY2(MemoText().contains(QStringLiteral("\n/d\n%1\n/o\n%2\n").arg(name, webFile)),
             qPrintable(MemoText()));
    QVERIFY(MemoText().contains(QLatin1String("Web file created successful.")));
    QVERIFY(QFile::exists(ProgramFolder() + webFile));
    QVERIFY(!QFile::exists(ProgramFolder() + QStringLiteral("canary")));
    QVERIFY(!QFile::exists(QStringLiteral("canary")));
}

QTEST_MAIN(tst_HostileInput)
#include "tst_hostileinput.moc"
