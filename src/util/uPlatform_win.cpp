#include "util/uPlatform.h"

#include <QDir>
#include <QSettings>

#include <shlobj.h>
#include <windows.h>

namespace Platform {

namespace {

QString KnownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    QString result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path)))
        result = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    CoTaskMemFree(path);
    return result;
}

} // namespace

TSpecialFolders SpecialFolders()
{
    return {KnownFolder(FOLDERID_ProgramData), KnownFolder(FOLDERID_LocalAppData),
            KnownFolder(FOLDERID_Documents)};
}

void CreateUserStore(QSettings& store)
{
    // QSettings names the key HKEY_CURRENT_USER\Software\<organisation>\<application>.
    const QString subKey =
        QStringLiteral("Software\\%1\\%2").arg(store.organizationName(), store.applicationName());
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(subKey.utf16()), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) == ERROR_SUCCESS)
        RegCloseKey(key);
}

bool AppendWhole(const QString& path, const QByteArray& data)
{
    // Qt's append mode moves to the end once, at the opening, so that another process's line
    // written since would be overwritten; a handle with append access alone has each write land
    // at the end as it is then.
    const HANDLE file =
        ::CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                      FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool whole = ::WriteFile(file, data.constData(), DWORD(data.size()), &written, nullptr) &&
                       written == DWORD(data.size());
    ::CloseHandle(file);
    return whole;
}

TPriority RaiseProcessPriority()
{
    const DWORD previous = GetPriorityClass(GetCurrentProcess());
    SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
    return static_cast<TPriority>(previous);
}

void RestoreProcessPriority(TPriority previous)
{
    if (previous != 0)
        SetPriorityClass(GetCurrentProcess(), static_cast<DWORD>(previous));
}

qint64 NetworkNamespaceId()
{
    return 0;
}

void PrepareForThreads()
{
    // A regular expression matched by PCRE2's compiled code on a thread that has ended makes a
    // MinGW-built program hang when it exits (the code's stack is the thread's); the interpreter
    // gives the same matches.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT"))
        qputenv("QT_ENABLE_REGEXP_JIT", "0");
}

QString ArgumentPath(const QString& text)
{
    return text.endsWith(QLatin1Char('"')) ? text.chopped(1) : text;
}

} // namespace Platform
