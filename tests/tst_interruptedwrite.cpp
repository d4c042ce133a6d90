#include "settings/uSettingsFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

// A settings file as people keep it: the program's sections and many of other modules, large
// enough that one rewrite takes many write calls.
QByteArray SettingsText(const QString& version)
{
    TSettingsFile settings;
    settings.WriteString(QStringLiteral("PATHS"), QStringLiteral("DIN"), QStringLiteral("www"));
    for (int section = 0; section < 80; ++section) {
        for (int key = 0; key < 50; ++key) {
            settings.WriteString(
                QStringLiteral("Module%1").arg(section), QStringLiteral("Key%1").arg(key),
                QStringLiteral("%1 value %2 of %3").arg(version).arg(key).arg(section));
        }
    }
    return settings.ToText();
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Read as text: the rewrite ends its lines as the platform does, CR LF on Windows.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly | QIODevice::Text) ? file.readAll()
                                                            : QByteArray("(unreadable)");
}

} // namespace

// A program killed while it rewrites dvl.ini leaves the old file or the new one, whole.
class tst_InterruptedWrite : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killAtRandomPoint_data();
    void killAtRandomPoint();

private:
    bool IsOneVersion(const QByteArray& bytes) const
    {
        return bytes == m_first || bytes == m_second;
    }

    QTemporaryDir m_sources;
    QByteArray m_first;
    QByteArray m_second;
};

void tst_InterruptedWrite::initTestCase()
{
    m_first = SettingsText(QStringLiteral("first"));
    m_second = SettingsText(QStringLiteral("second"));
    QVERIFY(m_first.size() > 64 * 1024);
    QVERIFY(WriteFile(m_sources.filePath(QStringLiteral("first.ini")), m_first));
    QVERIFY(WriteFile(m_sources.filePath(QStringLiteral("second.ini")), m_second));
}

void tst_InterruptedWrite::killAtRandomPoint_data()
{
    QTest::addColumn<int>("delayUs");
    QRandomGenerator random(20261222);
    for (int kill = 1; kill <= 100; ++kill) {
        const int delayUs = int(random.bounded(20000));
        QTest::addRow("kill %d after %d us", kill, delayUs) << delayUs;
    }
}

void tst_InterruptedWrite::killAtRandomPoint()
{
    QFETCH(int, delayUs);
    QTemporaryDir programFolder;
    const QString target = programFolder.filePath(QStringLiteral("dvl.ini"));
    QProcess rewriter;
    rewriter.start(QStringLiteral(SETTINGS_REWRITER),
                   {target, m_sources.filePath(QStringLiteral("first.ini")),
                    m_sources.filePath(QStringLiteral("second.ini"))});
    QVERIFY2(rewriter.waitForReadyRead(10000), qPrintable(rewriter.readAllStandardError()));
    QCOMPARE(rewriter.readLine().trimmed(), QByteArray("ready"));

    QThread::usleep(delayUs);
    rewriter.kill();
    QVERIFY(rewriter.waitForFinished(10000));
    QCOMPARE(rewriter.exitStatus(), QProcess::CrashExit);

    QVERIFY2(IsOneVersion(ReadFile(target)), "dvl.ini is neither version");
    const QStringList left =
        QDir(programFolder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : left) {
#ifdef Q_OS_WIN
        // The save writes a named temporary from its start, which a kill leaves behind part
        // written; it never takes the settings file's name.
        QVERIFY2(name == QLatin1String("dvl.ini") || name.startsWith(QLatin1String("dvl.ini.")),
                 qPrintable(name));
#else
        // A kill between the save's link and its rename leaves the named temporary behind; it
        // too holds one version whole.
        QVERIFY2(IsOneVersion(ReadFile(programFolder.filePath(name))), qPrintable(name));
#endif
    }
}

QTEST_APPLESS_MAIN(tst_InterruptedWrite)
#include "tst_interruptedwrite.moc"
