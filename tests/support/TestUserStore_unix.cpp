#include "support/TestUserStore.h"

#include <QFileInfo>
#include <QSettings>

TTestUserStore::TTestUserStore(const QString& folder) : m_place(folder)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
}

TTestUserStore::~TTestUserStore() = default;

bool TTestUserStore::Holds(const QSettings& store) const
{
    return store.fileName().startsWith(m_place) && QFileInfo::exists(store.fileName());
}
