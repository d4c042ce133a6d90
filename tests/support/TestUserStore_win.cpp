#include "support/TestUserStore.h"

#include <QCoreApplication>
#include <QSettings>

#include <windows.h>

namespace {

LPCWSTR Wide(const QString& text)
{
    return reinterpret_cast<LPCWSTR>(text.utf16());
}

} // namespace

TTestUserStore::TTestUserStore(const QString&)
    : m_place(QStringLiteral("Software\\DovrelTests\\%1").arg(QCoreApplication::applicationPid()))
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, Wide(m_place), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        qFatal("cannot create the registry key %s", qPrintable(m_place));
    const LSTATUS overridden = RegOverridePredefKey(HKEY_CURRENT_USER, key);
    RegCloseKey(key);
    if (overridden != ERROR_SUCCESS)
        qFatal("cannot make %s the current user's registry", qPrintable(m_place));
}

TTestUserStore::~TTestUserStore()
{
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, Wide(m_place));
    // The parent goes too once no other test's key is in it.
    RegDeleteKeyW(HKEY_CURRENT_USER, Wide(m_place.section(QLatin1Char('\\'), 0, 1)));
}

bool TTestUserStore::Holds(const QSettings& store) const
{
    // QSettings names the key \HKEY_CURRENT_USER\Software\<organisation>\<application>.
    const QString subKey = store.fileName().section(QLatin1Char('\\'), 2);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Wide(subKey), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}
