/*
 * Settles at start-up where data and documents are kept and opens the per-user settings store.
 * InitApplicationFolders works in a fixed order: the company folder name comes first because each
 * folder path contains it, and the store is opened before the documents folder is settled because
 * a stored value can replace the default. UserStore returns null before that call and again after
 * DoneApplicationFolders.
 */
#include "settings/uApplicationFolders.h"

#include "settings/uApplicationSpecifical.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

QString CompanyFolderName;
QString RegistryKeyPath;
QString DataFolder;
QString DocumentsFolder;

namespace {

const QString StoreOrganisation = QStringLiteral("KorvoLoggers");

std::unique_ptr<QSettings> userStore;

// A special folder followed by the company and application elements; the folder is created with
// its parents when possible, and the result ends with a separator for file names to be appended.
QString ResolveFolder(const QString& specialFolder)
{
    const QString path = specialFolder + QLatin1Char('/') + CompanyFolderName + QLatin1Char('/') +
                         AppName + QLatin1Char('/');
    // A failure is not reported here; SettleDataFolder checks the folder itself.
    QDir().mkpath(path);
    return path;
}

bool IsDirectory(const QString& path)
{
    return QFileInfo(path).isDir();
}

void SettleDataFolder(const Platform::TSpecialFolders& specialFolders)
{
    DataFolder = ResolveFolder(specialFolders.CommonAppData);
    bool usable = IsDirectory(DataFolder);
    if (!usable)
        usable = QDir().mkpath(DataFolder) && IsDirectory(DataFolder);
    // The probe writes into DataFolder, so that global must already hold the candidate. A shared
    // folder that exists but refuses writes is given up for the user's local one.
    if (usable)
        usable = IsFolderWritable();
    if (!usable)
        DataFolder = ResolveFolder(specialFolders.LocalAppData);
    if (!IsDirectory(DataFolder))
        QDir().mkpath(DataFolder);
}

void SettleDocumentsFolder(const Platform::TSpecialFolders& specialFolders)
{
    // Resolved first, so the default folder is created even when a stored one takes its place.
    const QString defaultFolder = ResolveFolder(specialFolders.Personal);
    // Only a text value counts; any other kind of value leaves the default in place.
    const QVariant stored = userStore->value(QStringLiteral("Files/Folder"));
    DocumentsFolder = stored.typeId() == QMetaType::QString ? stored.toString() : defaultFolder;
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

bool IsFolderWritable()
{
    const QString fileName = DataFolder + QStringLiteral("test.txt");
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    // Opening alone proves too little: a full disk shows only when the bytes are written out.
    const bool written = file.write("test\n") == 5 && file.flush();
    file.close();
    // Read after closing, because closing can fail too. The probe file is removed before either
    // result is returned.
    const bool closed = file.error() == QFileDevice::NoError;
    QFile::remove(fileName);
    return written && closed;
}

QSettings* UserStore()
{
    return userStore.get();
}

void InitApplicationFolders(const QString& programFolder,
                            const Platform::TSpecialFolders& specialFolders)
{
    ReadApplicationSettings(programFolder);
    CompanyFolderName = CompanyFolderFor(CompanyName);
    // Built from the fixed organisation name and not from CompanyFolderName, so another company
    // name moves the folders but not the settings.
    RegistryKeyPath =
        QStringLiteral("\\Software\\") + StoreOrganisation + QLatin1Char('\\') + AppName;
    userStore = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            StoreOrganisation, AppName);
    Platform::CreateUserStore(*userStore);
    SettleDataFolder(specialFolders);
    SettleDocumentsFolder(specialFolders);
}

void InitApplicationFolders()
{
    InitApplicationFolders(ProgramFolder(), Platform::SpecialFolders());
}

void DoneApplicationFolders()
{
    // Destroying the store also writes out changes that are still pending.
    userStore.reset();
}
