#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// The settings file dvl.ini, held in memory as a whole. Section and key names match without
// regard to letter case. Lines are kept as they are read, less their outer blanks and the blanks
// around their first "=", so a rewrite keeps every section and key of other modules. The file is
// written in UTF-8; one that is not valid UTF-8 was written by an earlier version in the ANSI
// code page, and is read in it.
class TSettingsFile
{
public:
    // A missing or unreadable file reads as empty.
    static TSettingsFile Load(const QString& path);
    static TSettingsFile FromText(const QByteArray& text);

    // Present: the header and at least one line under it.
    bool SectionPresent(const QString& section) const;
    bool KeyPresent(const QString& section, const QString& key) const;
    QString ReadString(const QString& section, const QString& key, const QString& fallback) const;
    // Decimal, or hexadecimal after "0x" or "$"; a text that is no number gives the fallback.
    int ReadInteger(const QString& section, const QString& key, int fallback) const;

    // Replaces an existing key in place; a missing key goes to the end of its section, a missing
    // section to the end of the file.
    void WriteString(const QString& section, const QString& key, const QString& value);

    // The whole file: each section's header, its lines, then one empty line.
    QByteArray ToText() const;
    // Writes through a temporary file and a rename, so the old file stays whole on any failure.
    bool Save(const QString& path, QString* errorText) const;

private:
    struct TSection
    {
        QString Name;
        QStringList Lines;
    };

    const TSection* FindSection(const QString& name) const;
    TSection* FindSection(const QString& name);
    static int FindKey(const TSection& section, const QString& key);

    QVector<TSection> m_sections;
};

// The number reading of the settings file's whole-number keys.
bool ParseSettingsInteger(const QString& text, int* value);
