#include "settings/uSettingsFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <limits>
#include <utility>

namespace {

// Blanks as the settings file knows them: spaces and control characters.
QString TrimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= ' ')
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= ' ')
        --end;
    return text.mid(begin, end - begin);
}

// Only the first "=" divides the line: "  port =  80 = x " becomes "port=80 = x". A line without
// "=" is merely trimmed.
QString TidyLine(const QString& raw)
{
    const QString line = TrimBlanks(raw);
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0)
        return line;
    return TrimBlanks(line.left(equals)) + QLatin1Char('=') + TrimBlanks(line.mid(equals + 1));
}

bool IsHeader(const QString& line)
{
    return line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'));
}

// Empty for a line without "=" and for one that starts with it; FindKey passes over both, so even
// an empty key finds nothing.
QString KeyOf(const QString& line)
{
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    return equals < 0 ? QString() : line.left(equals);
}

// Earlier versions wrote the file in the ANSI code page; a file that is not valid UTF-8 is one of
// theirs, and reads as they wrote it.
QString DecodeText(const QByteArray& text)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(text);
    return utf8.hasError() ? QString::fromLocal8Bit(text) : decoded;
}

} // namespace

TSettingsFile TSettingsFile::Load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return FromText(file.readAll());
}

TSettingsFile TSettingsFile::FromText(const QByteArray& text)
{
    TSettingsFile result;
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    for (const QString& raw : DecodeText(text).split(lineEnd)) {
        const QString line = TidyLine(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (IsHeader(line)) {
            result.m_sections.append({TrimBlanks(line.mid(1, line.size() - 2)), {}});
            continue;
        }
        if (!result.m_sections.isEmpty())
            result.m_sections.last().Lines.append(line);
    }
    return result;
}

const TSettingsFile::TSection* TSettingsFile::FindSection(const QString& name) const
{
    for (const TSection& section : m_sections) {
        if (section.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &section;
    }
    return nullptr;
}

TSettingsFile::TSection* TSettingsFile::FindSection(const QString& name)
{
    // as_const selects the const overload; without it this function would call itself without end.
    return const_cast<TSection*>(std::as_const(*this).FindSection(name));
}

int TSettingsFile::FindKey(const TSection& section, const QString& key)
{
    for (int i = 0; i < section.Lines.size(); ++i) {
        const QString name = KeyOf(section.Lines.at(i));
        if (!name.isEmpty() && name.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool TSettingsFile::SectionPresent(const QString& section) const
{
    const TSection* found = FindSection(section);
    return found && !found->Lines.isEmpty();
}

bool TSettingsFile::KeyPresent(const QString& section, const QString& key) const
{
    const TSection* found = FindSection(section);
    return found && FindKey(*found, key) >= 0;
}

QString TSettingsFile::ReadString(const QString& section, const QString& key,
                                  const QString& fallback) const
{
    const TSection* found = FindSection(section);
    if (!found)
        return fallback;
    const int index = FindKey(*found, key);
    if (index < 0)
        return fallback;
    const QString& line = found->Lines.at(index);
    // FindKey matches only lines with "=", so the index is valid: "port=80" has it at 4 and gives
    // "80". A key with nothing after "=" gives the empty text, not the fallback.
    return line.mid(line.indexOf(QLatin1Char('=')) + 1);
}

int TSettingsFile::ReadInteger(const QString& section, const QString& key, int fallback) const
{
    int value = 0;
    // The empty text for a missing section or key is refused as a number, so that case ends at the
    // fallback too.
    return ParseSettingsInteger(ReadString(section, key, QString()), &value) ? value : fallback;
}

void TSettingsFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    TSection* found = FindSection(section);
    if (!found) {
        m_sections.append({section, {}});
        // Fetched after the append, which may move the sections in memory.
        found = &m_sections.last();
    }
    // The value goes in as given, but its outer blanks are lost when the saved text is loaded
    // again. A replaced line also takes on the letter case of the given key.
    const QString line = key + QLatin1Char('=') + value;
    const int index = FindKey(*found, key);
    if (index < 0)
        found->Lines.append(line);
    else
        found->Lines[index] = line;
}

QByteArray TSettingsFile::ToText() const
{
    QString text;
    for (const TSection& section : m_sections) {
        text += QLatin1Char('[') + section.Name + QStringLiteral("]\n");
        for (const QString& line : section.Lines)
            text += line + QLatin1Char('\n');
        text += QLatin1Char('\n');
    }
    // UTF-8 keeps every character, where the ANSI code page would replace those it lacks.
    return text.toUtf8();
}

bool TSettingsFile::Save(const QString& path, QString* errorText) const
{
    QSaveFile file(path);
    // Text mode gives the platform's line ends, CR LF where the file is edited with Notepad.
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        // A failed write needs no check here: QSaveFile remembers it, and commit then returns
        // false and leaves the old file in place.
        file.write(ToText());
        if (file.commit())
            return true;
    }
    if (errorText)
        *errorText = file.errorString();
    return false;
}

// The sign comes before the base prefix: "-$1F" drops "-", then "$", reads 1F as 31 and gives -31.
// On failure *value stays untouched.
bool ParseSettingsInteger(const QString& text, int* value)
{
    QString digits = text;
    bool negative = false;
    if (digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+'))) {
        negative = digits.startsWith(QLatin1Char('-'));
        digits.remove(0, 1);
    }
    int base = 10;
    if (digits.startsWith(QLatin1Char('$'))) {
        digits.remove(0, 1);
        base = 16;
    } else if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        digits.remove(0, 2);
        base = 16;
    }
    // toLongLong would itself accept a sign or leading blanks, so "--5" and "$-5" have to be
    // refused here.
    if (digits.isEmpty() || !digits.at(0).isLetterOrNumber())
        return false;
    bool ok = false;
    // Read in 64 bits so that the range test can be exact: "-2147483648" has the magnitude
    // 2147483648, too large for an int, yet is valid once negated.
    const qlonglong magnitude = digits.toLongLong(&ok, base);
    const qlonglong signedValue = negative ? -magnitude : magnitude;
    if (!ok || signedValue < std::numeric_limits<int>::min() ||
        signedValue > std::numeric_limits<int>::max())
        return false;
    *value = int(signedValue);
    return true;
}
