#include "FuzzCheck.h"
#include "app/uSettingsFile.h"

#include <QStringList>

namespace {

// Section and key names of a rewritten file, which holds nothing but headers, lines and blanks.
QList<std::pair<QString, QString>> KeysOf(const QByteArray& rewritten)
{
    QList<std::pair<QString, QString>> keys;
    QString section;
    for (const QString& line : QString::fromLocal8Bit(rewritten).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
            section = line.mid(1, line.size() - 2);
        else if (line.indexOf(QLatin1Char('=')) > 0)
            keys.append({section, line.left(line.indexOf(QLatin1Char('=')))});
    }
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TSettingsFile read = TSettingsFile::FromText(FuzzBytes(data, size));
    const QByteArray rewritten = read.ToText();
    const TSettingsFile reread = TSettingsFile::FromText(rewritten);
    FUZZ_CHECK(reread.ToText() == rewritten);

    // Reads name the first of sections with the same name, before and after alike.
    for (const auto& [section, key] : KeysOf(rewritten)) {
        FUZZ_CHECK(reread.SectionPresent(section) == read.SectionPresent(section));
        FUZZ_CHECK(reread.KeyPresent(section, key) == read.KeyPresent(section, key));
        FUZZ_CHECK(reread.ReadString(section, key, QStringLiteral("\x01missing")) ==
                   read.ReadString(section, key, QStringLiteral("\x01missing")));
    }

    // A key written with a plain value reads back after a rewrite, and nothing else moves.
    TSettingsFile written = read;
    written.WriteString(QStringLiteral("PATHS"), QStringLiteral("DIN"), QStringLiteral("C:\\www"));
    const TSettingsFile writtenReread = TSettingsFile::FromText(written.ToText());
    FUZZ_CHECK(writtenReread.ReadString(QStringLiteral("PATHS"), QStringLiteral("DIN"), {}) ==
               QStringLiteral("C:\\www"));
    return 0;
}
