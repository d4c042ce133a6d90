#include "FuzzCheck.h"
#include "settings/uSettingsFile.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// Spaces and control characters at either end go, as the settings file takes them.
QString TrimBlanks(const QString& text)
{
    static const QRegularExpression outerBlanks(QStringLiteral("^[\\x00-\\x20]+|[\\x00-\\x20]+$"));
    return QString(text).remove(outerBlanks);
}

QStringList Lines(const QByteArray& text)
{
    static const QRegularExpression lineEnd(QStringLiteral("\\r\\n|\\r|\\n"));
    return QString::fromLocal8Bit(text).split(lineEnd);
}

// The key lines under a header, read a second time: blanks around the line and its first "="
// dropped, comments and empty lines passed over.
QStringList KeyLines(const QByteArray& text)
{
    QStringList keys;
    bool underHeader = false;
    for (const QString& raw : Lines(text)) {
        QString line = TrimBlanks(raw);
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals >= 0)
            line = TrimBlanks(line.left(equals)) + '=' + TrimBlanks(line.mid(equals + 1));
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
            underHeader = true;
        else if (underHeader)
            keys.append(line);
    }
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzBytes(data, size);
    const TSettingsFile read = TSettingsFile::FromText(input);
    const QByteArray rewritten = read.ToText();
    FUZZ_CHECK(TSettingsFile::FromText(rewritten).ToText() == rewritten);

    // No line of a section is lost by the rewrite.
    const QStringList written = Lines(rewritten);
    const QSet<QString> kept(written.begin(), written.end());
    for (const QString& line : KeyLines(input))
        FUZZ_CHECK(kept.contains(line));

    // A key written with a plain value reads back after a rewrite.
    TSettingsFile changed = read;
    changed.WriteString(QStringLiteral("PATHS"), QStringLiteral("DIN"), QStringLiteral("C:\\www"));
    FUZZ_CHECK(TSettingsFile::FromText(changed.ToText())
                   .ReadString(QStringLiteral("PATHS"), QStringLiteral("DIN"), {}) ==
               QStringLiteral("C:\\www"));
    return 0;
}
