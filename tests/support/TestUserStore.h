#pragma once

#include <QString>

class QSettings;

// A per-user store of one test's own, for as long as the object lives: elsewhere QSettings keeps
// its user files in the given folder; on Windows this process's HKEY_CURRENT_USER is a registry
// key of the test's own, removed with the object, so no run meets what another left.
class TTestUserStore
{
public:
    explicit TTestUserStore(const QString& folder);
    ~TTestUserStore();
    TTestUserStore(const TTestUserStore&) = delete;
    TTestUserStore& operator=(const TTestUserStore&) = delete;

    // Whether the store exists in the test's own place (the file, or the registry key).
    bool Holds(const QSettings& store) const;

private:
    QString m_place;
};
