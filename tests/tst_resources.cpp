// The resources of the Windows executables, read back from the built files as Explorer and the
// loader read them: version information, the application manifest and the icon.
#include <QStringList>
#include <QTest>

#include <windows.h>

namespace {

// The sizes that the title bar, Explorer and the taskbar ask an icon for at each display scale.
const QList<int> IconSizes = {16, 20, 24, 32, 40, 48, 64, 128, 256};

// Looks a string up in one fixed string table of the version block. A missing name, or strings
// stored under another table, give an empty text, which then fails the caller's comparison.
QString VersionString(const QByteArray& block, const QString& name)
{
    void* value = nullptr;
    UINT size = 0;
    const QString path = QStringLiteral("\\StringFileInfo\\040904B0\\") + name;
    if (!::VerQueryValueW(block.constData(), reinterpret_cast<LPCWSTR>(path.utf16()), &value,
                          &size) ||
        size == 0)
        return QString();
    // The size counts characters with the closing zero, so "1.1.0" is reported as 6 and 5 are
    // taken. The text is copied out of the block.
    return QString::fromWCharArray(static_cast<const wchar_t*>(value), int(size) - 1);
}

class TModule
{
public:
    explicit TModule(const QString& path)
        : m_module(::LoadLibraryExW(reinterpret_cast<LPCWSTR>(path.utf16()), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
    {
    }
    ~TModule()
    {
        if (m_module)
            ::FreeLibrary(m_module);
    }
    TModule(const TModule&) = delete;
    TModule& operator=(const TModule&) = delete;

    bool IsLoaded() const { return m_module != nullptr; }
    // The bytes of the resource of that type and name, empty when there is none.
    QByteArray Resource(LPCWSTR type, LPCWSTR name = MAKEINTRESOURCEW(1)) const
    {
        const HRSRC found = ::FindResourceW(m_module, name, type);
        if (!found)
            return QByteArray();
        const HGLOBAL loaded = ::LoadResource(m_module, found);
        return QByteArray(static_cast<const char*>(::LockResource(loaded)),
                          int(::SizeofResource(m_module, found)));
    }

private:
    // Null when loading failed. Check IsLoaded before Resource: with a null module, FindResourceW
    // searches the running test program instead.
    HMODULE m_module;
};

// The sizes of the images of an icon group (GRPICONDIR: 6 bytes, then 14 per image).
QList<int> GroupSizes(const QByteArray& group)
{
    QList<int> sizes;
    // A missing group arrives here as an empty array and gives an empty list, which is what the
    // command line's icon row expects.
    if (group.size() < 6)
        return sizes;
    // The count is stored low byte first. quint8 keeps a byte above 7F from becoming negative and
    // filling the upper bits.
    const int count = quint8(group[4]) | quint8(group[5]) << 8;
    // Six images need 6 + 14 * 6 = 90 bytes. The second condition ends the loop at the last whole
    // entry if the count promises more than the data holds.
    for (int i = 0; i < count && 6 + 14 * (i + 1) <= group.size(); ++i) {
        const int width = quint8(group[6 + 14 * i]);
        // One byte cannot hold 256, so the format writes that width as 0.
        sizes.append(width == 0 ? 256 : width);
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

} // namespace

class tst_Resources : public QObject
{
    Q_OBJECT

private slots:
    void versionInformation_data();
    void versionInformation();
    void manifest_data();
    void manifest();
    void icon_data();
    void icon();
};

void tst_Resources::versionInformation_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("description");
    QTest::addRow("the window program") << DOVREL_PROGRAM << "Dovrel";
    QTest::addRow("the command line") << DOVREL_CLI << "Dovrel command line";
}

void tst_Resources::versionInformation()
{
    QFETCH(QString, program);
    QFETCH(QString, description);
    const auto path = reinterpret_cast<LPCWSTR>(program.utf16());
    const DWORD size = ::GetFileVersionInfoSizeW(path, nullptr);
    QVERIFY2(size > 0, "no version resource");
    QByteArray block(int(size), '\0');
    QVERIFY(::GetFileVersionInfoW(path, 0, size, block.data()));
    void* value = nullptr;
    UINT length = 0;
    QVERIFY(::VerQueryValueW(block.constData(), L"\\", &value, &length));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    QCOMPARE(fixed->dwSignature, DWORD(0xFEEF04BD));
    QCOMPARE(fixed->dwFileVersionMS, DWORD(MAKELONG(1, 1)));
    QCOMPARE(fixed->dwFileVersionLS, DWORD(0));
    QCOMPARE(fixed->dwProductVersionMS, DWORD(MAKELONG(1, 1)));
    QCOMPARE(fixed->dwProductVersionLS, DWORD(0));
    QCOMPARE(VersionString(block, "ProductName"), QStringLiteral("Dovrel"));
    QCOMPARE(VersionString(block, "ProductVersion"), QStringLiteral("1.1.0"));
    QCOMPARE(VersionString(block, "FileVersion"), QStringLiteral("1.1.0"));
    QCOMPARE(VersionString(block, "CompanyName"), QStringLiteral("Korvo Loggers"));
    QCOMPARE(VersionString(block, "FileDescription"), description);
    QCOMPARE(VersionString(block, "LegalCopyright"),
             QStringLiteral("Copyright (c) 2026 Korvo Loggers"));
}

void tst_Resources::manifest_data()
{
    QTest::addColumn<QString>("program");
    QTest::addRow("the window program") << DOVREL_PROGRAM;
    QTest::addRow("the command line") << DOVREL_CLI;
}

void tst_Resources::manifest()
{
    QFETCH(QString, program);
    const TModule module(program);
    QVERIFY(module.IsLoaded());
    // Number 1 is the manifest that Windows applies when it starts a program. The checks below
    // search its raw bytes, so spacing and quotes must match exactly.
    const QByteArray manifest = module.Resource(RT_MANIFEST);
    QVERIFY2(!manifest.isEmpty(), "no manifest");
    QVERIFY(manifest.contains("level=\"asInvoker\""));
    QVERIFY(manifest.contains("<dpiAwareness "));
    QVERIFY(manifest.contains(">PerMonitorV2<"));
    // Windows 10 and 11, which without it would treat the program as one for Windows 8.
    QVERIFY(manifest.contains("supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\""));
}

void tst_Resources::icon_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QList<int>>("sizes");
    QTest::addRow("the window program carries the program's icon") << DOVREL_PROGRAM << IconSizes;
    QTest::addRow("the command line has none") << DOVREL_CLI << QList<int>();
}

void tst_Resources::icon()
{
    QFETCH(QString, program);
    QFETCH(QList<int>, sizes);
    const TModule module(program);
    QVERIFY(module.IsLoaded());
    // Qt takes the icon of its windows' class by this name.
    QCOMPARE(GroupSizes(module.Resource(RT_GROUP_ICON, L"IDI_ICON1")), sizes);
}

QTEST_APPLESS_MAIN(tst_Resources)
#include "tst_resources.moc"
