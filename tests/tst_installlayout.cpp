#include "util/uInstallLayout.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// The folders of the layout that the install rules make (bin/, libexec/dovrel/, share/doc/dovrel/)
// and of the folders that only look like it.
class tst_InstallLayout : public QObject
{
    Q_OBJECT

private slots:
    void installedFolders_data();
    void installedFolders();
};

void tst_InstallLayout::installedFolders_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("executableFolder");
    QTest::addColumn<bool>("installed");
    QTest::addRow("an installed copy: bin/ with the helpers' folder under libexec/")
        << QStringList{"usr/bin", "usr/libexec/dovrel"} << "usr/bin/" << true;
    QTest::addRow("an unpacked archive beside an installed copy is portable")
        << QStringList{"usr/dovrel-1.1.0-Linux", "usr/bin", "usr/libexec/dovrel"}
        << "usr/dovrel-1.1.0-Linux/" << false;
    QTest::addRow("a copy in a bin/ of its own without the helpers is portable")
        << QStringList{"home/op/bin", "home/op/libexec"} << "home/op/bin/" << false;
}

void tst_InstallLayout::installedFolders()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, executableFolder);
    QFETCH(bool, installed);
    QTemporaryDir root;
    for (const QString& folder : folders)
        QVERIFY(QDir(root.path()).mkpath(folder));
    const auto found = InstallLayout::InstalledFolders(root.filePath(executableFolder));
    QCOMPARE(found.has_value(), installed);
    if (installed) {
        QCOMPARE(found->Help, root.filePath("usr/share/doc/dovrel/"));
        QCOMPARE(found->Helpers, root.filePath("usr/libexec/dovrel/"));
    }
}

QTEST_APPLESS_MAIN(tst_InstallLayout)
#include "tst_installlayout.moc"
