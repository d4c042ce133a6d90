#include "settings/uSettingsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

class tst_SettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void sectionPresent_data();
    void sectionPresent();
    void readString_data();
    void readString();
    void parseInteger_data();
    void parseInteger();
    void rewrite_data();
    void rewrite();
    void rewriteIsStable();
    void keepsEveryCharacter_data();
    void keepsEveryCharacter();
    void earlierAnsiFileReadsInItsCodePage();
    void missingFileReadsEmpty();
    void saveReplacesWholeFile();
    void failedSaveReportsReason();
};

// A section counts as present only if some line of content stands under its header, so a bare
// header is treated like a missing one.
void tst_SettingsFile::sectionPresent_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("present");
    QTest::addRow("header and a key") << QByteArray("[PATHS]\nDIN=x\n") << true;
    QTest::addRow("header in other letter case") << QByteArray("[paths]\nDIN=x\n") << true;
    QTest::addRow("header only") << QByteArray("[PATHS]\n") << false;
    // The commented key is no content, and Bat belongs to the next section, so neither makes PATHS
    // present.
    QTest::addRow("header with only blanks and comments under it")
        << QByteArray("[PATHS]\n\n  \n;DIN=x\n[Global]\nBat=1\n") << false;
    QTest::addRow("a line without equals sign counts") << QByteArray("[PATHS]\nloose\n") << true;
    QTest::addRow("no header") << QByteArray("DIN=x\n") << false;
    QTest::addRow("empty file") << QByteArray() << false;
}

void tst_SettingsFile::sectionPresent()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, present);
    QCOMPARE(TSettingsFile::FromText(text).SectionPresent(QStringLiteral("PATHS")), present);
}

void tst_SettingsFile::readString_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("value");
    QTest::addRow("plain") << QByteArray("[label]\ncompany=Acme\n") << "Acme";
    QTest::addRow("names in other letter case") << QByteArray("[LABEL]\nCOMPANY=Acme\n") << "Acme";
    QTest::addRow("blanks around equals sign")
        << QByteArray("[label]\n  company  =  Acme Ltd \n") << "Acme Ltd";
    QTest::addRow("present but empty gives empty") << QByteArray("[label]\ncompany=\n") << "";
    QTest::addRow("missing key gives fallback") << QByteArray("[label]\nappname=x\n") << "fallback";
    QTest::addRow("key of another section") << QByteArray("[other]\ncompany=x\n") << "fallback";
    QTest::addRow("commented key") << QByteArray("[label]\n;company=x\n") << "fallback";
    QTest::addRow("value holding equals sign") << QByteArray("[label]\ncompany=a=b\n") << "a=b";
    QTest::addRow("first of two") << QByteArray("[label]\ncompany=a\ncompany=b\n") << "a";
    QTest::addRow("CR LF line ends") << QByteArray("[label]\r\ncompany=Acme\r\n") << "Acme";
    QTest::addRow("UTF-8") << QByteArray("[label]\ncompany=Kov\xC3\xA1rna Ji\xC5\x99\xC3\xAD\n")
                           << QString::fromUtf8("Kovárna Jiří");
    QTest::addRow("UTF-8 after a byte-order mark")
        << QByteArray("\xEF\xBB\xBF[label]\ncompany=Acme\n") << "Acme";
}

void tst_SettingsFile::readString()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, value);
    const TSettingsFile file = TSettingsFile::FromText(text);
    QCOMPARE(file.ReadString(QStringLiteral("label"), QStringLiteral("company"),
                             QStringLiteral("fallback")),
             value);
}

// Every row that expects 7 expects the fallback which parseInteger() passes in. No row has 7 as
// its text, so a fallback cannot be mistaken for a parsed number.
void tst_SettingsFile::parseInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addRow("one") << "1" << 1;
    QTest::addRow("zero") << "0" << 0;
    QTest::addRow("negative") << "-5" << -5;
    QTest::addRow("hexadecimal 0x") << "0x1F" << 31;
    // A dollar sign marks hexadecimal just as 0x does: ff is 15 x 16 + 15 = 255.
    QTest::addRow("hexadecimal dollar") << "$ff" << 255;
    QTest::addRow("no number") << "yes" << 7;
    QTest::addRow("empty") << "" << 7;
    // The whole value has to be a number. The leading 1 is not taken by itself.
    QTest::addRow("trailing text") << "1a" << 7;
    QTest::addRow("bare prefix") << "0x" << 7;
    // Above 2147483647, the largest 32-bit int. The result is the fallback, neither a clamped nor
    // a wrapped number.
    QTest::addRow("too large") << "99999999999" << 7;
}

void tst_SettingsFile::parseInteger()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    const TSettingsFile file =
        TSettingsFile::FromText(QByteArray("[Global]\nBat=") + text.toLatin1() + '\n');
    QCOMPARE(file.ReadInteger(QStringLiteral("Global"), QStringLiteral("Bat"), 7), value);
}

void tst_SettingsFile::rewrite_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // With nothing to start from, sections and keys appear in the order in which rewrite() writes
    // them.
    QTest::addRow("first run") << QByteArray()
                               << QByteArray(
                                      "[PATHS]\nWebFile=\nFWFile=\nDIN=\n\n[Global]\nBat=1\n\n");
    // FWFile stays ahead of WebFile because both keep their places. DIN is new and goes to the end
    // of its section, not to the end of the file.
    QTest::addRow("existing keys replaced in place, missing key appended")
        << QByteArray("[PATHS]\nFWFile=old\nWebFile=old\n[Global]\nBat=0\n")
        << QByteArray("[PATHS]\nFWFile=\nWebFile=\nDIN=\n\n[Global]\nBat=1\n\n");
    // The line ahead of the first header is dropped along with the comments, while "loose" is kept
    // because it stands inside a section. Blanks around names and values go, and the sections that
    // are written for the first time follow the existing ones.
    QTest::addRow("other sections survive without comments and blanks")
        << QByteArray("intro line\n; comment\n[label]\n  company = Acme \n\n;x=1\nloose  \n"
                      "[GlobalTypes]\nType0=  Sensor\n")
        << QByteArray("[label]\ncompany=Acme\nloose\n\n[GlobalTypes]\nType0=Sensor\n\n"
                      "[PATHS]\nWebFile=\nFWFile=\nDIN=\n\n[Global]\nBat=1\n\n");
    // Found by fuzzing the reader: a second header of the same name, and control characters.
    QTest::addRow("a section named twice keeps both; control characters at the ends go")
        << QByteArray("[PATHS]\nDIN=a\n[x]\n\x1a\x08[x]\n\x01k = v\x01\n")
        << QByteArray("[PATHS]\nDIN=\nWebFile=\nFWFile=\n\n[x]\n\n[x]\nk=v\n\n[Global]\nBat=1\n\n");
    // The section is found as [paths] and its header is left alone, but the key takes the spelling
    // of the write: din comes out as DIN. No second section or key is added.
    QTest::addRow("key matched in other letter case keeps its spelling")
        << QByteArray("[paths]\ndin=x\n")
        << QByteArray("[paths]\nDIN=\nWebFile=\nFWFile=\n\n[Global]\nBat=1\n\n");
}

void tst_SettingsFile::rewrite()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    TSettingsFile file = TSettingsFile::FromText(before);
    // These four calls are the same for every row, and their order sets the order of keys that
    // have to be appended.
    file.WriteString(QStringLiteral("PATHS"), QStringLiteral("WebFile"), QString());
    file.WriteString(QStringLiteral("PATHS"), QStringLiteral("FWFile"), QString());
    file.WriteString(QStringLiteral("PATHS"), QStringLiteral("DIN"), QString());
    file.WriteString(QStringLiteral("Global"), QStringLiteral("Bat"), QStringLiteral("1"));
    QCOMPARE(file.ToText(), after);
}

void tst_SettingsFile::rewriteIsStable()
{
    // The first pass brings the text into normal form, here "[a]", "x=1", a blank line, "[b]",
    // "y=2" and a blank line. A second pass must change nothing, or a file would drift with each
    // save.
    const QByteArray text = TSettingsFile::FromText("[a]\n x = 1 \n;c\n\n[b]\ny=2\n").ToText();
    QCOMPARE(TSettingsFile::FromText(text).ToText(), text);
}

void tst_SettingsFile::keepsEveryCharacter_data()
{
    QTest::addColumn<QString>("value");
    QTest::addRow("Czech, outside code page 1252") << QString::fromUtf8("C:\\Dovrel\\Stránky Jiří");
    QTest::addRow("Cyrillic and Japanese") << QString::fromUtf8("Склад 倉庫");
    QTest::addRow("outside the basic plane") << QString::fromUtf8("Sklad \U0001F321");
}

void tst_SettingsFile::keepsEveryCharacter()
{
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dvl.ini"));
    TSettingsFile file;
    file.WriteString(QStringLiteral("PATHS"), QStringLiteral("DIN"), value);
    QString error;
    QVERIFY2(file.Save(path, &error), qPrintable(error));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().contains(value.toUtf8()));
    QCOMPARE(TSettingsFile::Load(path).ReadString(QStringLiteral("PATHS"), QStringLiteral("DIN"),
                                                  QString()),
             value);
}

void tst_SettingsFile::earlierAnsiFileReadsInItsCodePage()
{
#ifdef Q_OS_WIN
    // "Stránky" as code page 1252 writes it: the á is one byte, which is no UTF-8 there.
    if (GetACP() != 1252)
        QSKIP("the ANSI code page is not 1252 here");
    const TSettingsFile file = TSettingsFile::FromText("[PATHS]\nDIN=C:\\Str\xE1nky\n");
    QCOMPARE(file.ReadString(QStringLiteral("PATHS"), QStringLiteral("DIN"), QString()),
             QString::fromUtf8("C:\\Stránky"));
#else
    QSKIP("only Windows has an ANSI code page that earlier versions wrote in");
#endif
}

void tst_SettingsFile::missingFileReadsEmpty()
{
    QTemporaryDir dir;
    // The folder is new, so the file cannot exist. Loading it has to give an empty set of
    // settings, with no error for the caller to handle.
    const TSettingsFile file = TSettingsFile::Load(dir.filePath(QStringLiteral("dvl.ini")));
    QVERIFY(!file.SectionPresent(QStringLiteral("PATHS")));
    QCOMPARE(file.ToText(), QByteArray());
}

void tst_SettingsFile::saveReplacesWholeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dvl.ini"));
    {
        // The inner scope closes the file before Save() runs, so its bytes are written out and no
        // open handle stands in the way of replacing it.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(5000, 'x'));
    }
    TSettingsFile file;
    file.WriteString(QStringLiteral("Global"), QStringLiteral("Bat"), QStringLiteral("0"));
    QString error;
    QVERIFY2(file.Save(path, &error), qPrintable(error));
    // With an empty fallback, a key that was lost in saving cannot pass for the expected "0".
    QCOMPARE(TSettingsFile::Load(path).ReadString(QStringLiteral("Global"), QStringLiteral("Bat"),
                                                  QString()),
             QStringLiteral("0"));
    // The folder may hold nothing but the settings file, so a helper file used while saving must
    // not be left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("dvl.ini")});
}

void tst_SettingsFile::failedSaveReportsReason()
{
    // The file's folder is replaced by a plain file, so nothing can be written there.
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("prog"));
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    TSettingsFile file;
    file.WriteString(QStringLiteral("Global"), QStringLiteral("Bat"), QStringLiteral("0"));
    QString error;
    // The path goes through a plain file as if it were a folder. That fails whatever rights the
    // user has, whereas a write-protected folder would not stop an administrator.
    QVERIFY(!file.Save(blocker + QStringLiteral("/dvl.ini"), &error));
    QVERIFY(!error.isEmpty());
    // A failed save must leave what was there untouched, so the plain file still holds its three
    // bytes.
    QFile old(blocker);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
}

// Runs the tests without creating an application object, so nothing tested here may need an event
// loop.
QTEST_APPLESS_MAIN(tst_SettingsFile)
#include "tst_settingsfile.moc"
