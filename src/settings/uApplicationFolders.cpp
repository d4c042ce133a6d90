#include "settings/uApplicationFolders.h"

#include "settings/uApplicationSpecifical.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <memory>

namespace {

const QString StoreOrganisation = QStringLiteral("KorvoLoggers");

std::unique_ptr<QSettings> userStore;

// A special folder followed by the company and application elements; the folder is created with
// its parents when possible, and the result ends with a separator for file names to be appended.
QString ResolveFolder(const QString& specialFolder, const TApplicationFolders& folders)
{
    const QString path = specialFolder + QLatin1Char('/') + folders.CompanyFolderName +
                         QLatin1Char('/') + folders.AppName + QLatin1Char('/');
    QDir().mkpath(path);
    return path;
}

bool IsDirectory(const QString& path)
{
    return QFileInfo(path).isDir();
}

QString SettledDataFolder(const TApplicationFolders& folders,
                          const Platform::TSpecialFolders& specialFolders)
{
    const QString common = ResolveFolder(specialFolders.CommonAppData, folders);
    bool usable = IsDirectory(common);
    if (!usable)
        usable = QDir().mkpath(common) && IsDirectory(common);
    if (usable && IsFolderWritable(common))
        return common;
    const QString local = ResolveFolder(specialFolders.LocalAppData, folders);
    if (!IsDirectory(local))
        QDir().mkpath(local);
    return local;
}

QString SettledDocumentsFolder(const TApplicationFolders& folders,
                               const Platform::TSpecialFolders& specialFolders)
{
    const QString defaultFolder = ResolveFolder(specialFolders.Personal, folders);
    // Only a text value counts; any other kind of value leaves the default in place.
    const QVariant stored = userStore->value(QStringLiteral("Files/Folder"));
    return stored.typeId() == QMetaType::QString ? stored.toString() : defaultFolder;
}

} // namespace

bool IsValidFileName(const QString& text)
{
    static const QString forbidden = QStringLiteral("\"*/:<>?\\|");
    // An empty text passes this function; CompanyFolderFor tests for it separately.
    if (text.size() > 255)
        return false;
    for (const QChar c : text) {
        if (forbidden.contains(c))
            return false;
    }
    return true;
}

QString CompanyFolderFor(const QString& companyName)
{
    QString folded = companyName;
    for (QChar& c : folded) {
        // Only a to z are folded, so the comparison does not depend on the system language. The
        // name returned keeps its own spelling.
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    if (companyName.isEmpty() || folded == QLatin1String("KORVO") || !IsValidFileName(companyName))
        return StoreOrganisation;
    return companyName;
}

bool IsFolderWritable(const QString& dataFolder)
{
    const QString fileName = dataFolder + QStringLiteral("test.txt");
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    const bool written = file.write("test\n") == 5 && file.flush();
    file.close();
    const bool closed = file.error() == QFileDevice::NoError;
    QFile::remove(fileName);
    return written && closed;
}

QSettings* UserStore()
{
    return userStore.get();
}

TApplicationFolders InitApplicationFolders(const QString& programFolder,
                                           const Platform::TSpecialFolders& specialFolders)
{
    const TApplicationLabels labels = ReadApplicationSettings(programFolder);
    TApplicationFolders folders;
    folders.CompanyName = labels.CompanyName;
    folders.AppName = labels.AppName;
    folders.CompanyFolderName = CompanyFolderFor(folders.CompanyName);
    folders.RegistryKeyPath =
        QStringLiteral("\\Software\\") + StoreOrganisation + QLatin1Char('\\') + folders.AppName;
    userStore = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            StoreOrganisation, folders.AppName);
    Platform::CreateUserStore(*userStore);
    folders.DataFolder = SettledDataFolder(folders, specialFolders);
    folders.DocumentsFolder = SettledDocumentsFolder(folders, specialFolders);
    folders.SettingsFile = SettingsFilePath(programFolder);
    return folders;
}

TApplicationFolders InitApplicationFolders()
{
    return InitApplicationFolders(ProgramFolder(), Platform::SpecialFolders());
}

TApplicationFolders DemoApplicationFolders(const TApplicationFolders& folders)
{
    TApplicationFolders demo = folders;
    demo.DataFolder = folders.DataFolder + QStringLiteral("demo/");
    QDir().mkpath(demo.DataFolder);
    demo.SettingsFile = SettingsFilePath(demo.DataFolder);
    return demo;
}

void DoneApplicationFolders()
{
    // Destroying the store also writes out changes that are still pending.
    userStore.reset();
}
