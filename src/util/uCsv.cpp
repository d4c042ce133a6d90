#include "util/uCsv.h"

#include "util/uErrors.h"

#include <QFile>

namespace {

bool NeedsQuotes(const QString& field, QChar separator)
{
    for (const QChar c : field) {
        if (c == separator || c == QLatin1Char('"') || c == QLatin1Char('\r') ||
            c == QLatin1Char('\n') || c == QChar(0))
            return true;
    }
    return false;
}

// The separator of the first line that is not blank: a semicolon where it has more of them than
// commas, else a comma.
QChar HeaderSeparator(const QString& text)
{
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty())
            continue;
        return line.count(QLatin1Char(';')) > line.count(QLatin1Char(',')) ? QLatin1Char(';')
                                                                           : QLatin1Char(',');
    }
    return QLatin1Char(',');
}

} // namespace

QString CsvLine(const QStringList& fields, QChar separator)
{
    QStringList cells;
    for (QString field : fields) {
        // With a comma as separator, a"b becomes "a""b", while a plain ab passes through
        // unchanged.
        if (NeedsQuotes(field, separator))
            field = QLatin1Char('"') + field.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                    QLatin1Char('"');
        cells.append(field);
    }
    return cells.join(separator) + QStringLiteral("\r\n");
}

QString CsvText(const QList<QStringList>& rows, QChar separator)
{
    QString text;
    for (const QStringList& row : rows)
        text += CsvLine(row, separator);
    return text;
}

std::optional<QList<TCsvRecord>> ParseCsv(const QString& text, int* errorLine, QChar separator)
{
    QList<TCsvRecord> records;
    TCsvRecord record{1, {}};
    QString field;
    int line = 1;
    qsizetype i = 0;
    const qsizetype size = text.size();
    // Records already parsed are dropped on failure, so a caller gets the whole text or nothing.
    auto fail = [&]() -> std::optional<QList<TCsvRecord>> {
        if (errorLine)
            *errorLine = line;
        return std::nullopt;
    };
    // The next record takes its starting number from line, so line must be advanced before this is
    // called.
    auto endRecord = [&] {
        record.Fields.append(field);
        field.clear();
        records.append(record);
        record = TCsvRecord{line, {}};
    };
    while (i < size) {
        // A quote opens a quoted field only at the field's start; in ab"c it is kept as an
        // ordinary character.
        if (text.at(i) == QLatin1Char('"') && field.isEmpty()) {
            const int opened = line;
            ++i;
            for (;;) {
                if (i >= size) {
                    // An unclosed quote swallows the rest of the text, so the error points to
                    // where it opened, not to the last line.
                    line = opened;
                    return fail();
                }
                const QChar c = text.at(i++);
                if (c == QLatin1Char('"')) {
                    if (i < size && text.at(i) == QLatin1Char('"')) {
                        field += c;
                        ++i;
                        continue;
                    }
                    break;
                }
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
            }
            // The separator or line break is only looked at here; the next pass of the outer loop
            // consumes it and stores the field.
            const bool ends = i >= size || text.at(i) == separator ||
                              text.at(i) == QLatin1Char('\n') ||
                              (text.at(i) == QLatin1Char('\r') && i + 1 < size &&
                               text.at(i + 1) == QLatin1Char('\n'));
            if (!ends)
                return fail();
            continue;
        }
        const QChar c = text.at(i++);
        if (c == separator) {
            record.Fields.append(field);
            // A CR without an LF after it is data and stays in the field.
            field.clear();
        } else if (c == QLatin1Char('\n') ||
                   (c == QLatin1Char('\r') && i < size && text.at(i) == QLatin1Char('\n'))) {
            if (c == QLatin1Char('\r'))
                ++i;
            ++line;
            endRecord();
        } else {
            field += c;
        }
    }
    // Keeps a last line that has no line break: "a,b" still yields its record.
    if (!field.isEmpty() || !record.Fields.isEmpty())
        endRecord();
    return records;
}

QByteArray ReadInputFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EUsageError(QStringLiteral("%1: cannot be read: %2").arg(path, file.errorString()));
    return file.readAll();
}

QString InputText(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

void RefuseInputLine(const QString& name, int line, const QString& why)
{
    throw EUsageError(QStringLiteral("%1:%2: %3").arg(name).arg(line).arg(why));
}

void RefuseInputFile(const QString& name, const QString& why)
{
    throw EUsageError(QStringLiteral("%1: %2").arg(name, why));
}

TCsvTable ReadCsvTable(const QString& text, const QString& name)
{
    int errorLine = 0;
    const std::optional<QList<TCsvRecord>> records =
        ParseCsv(text, &errorLine, HeaderSeparator(text));
    if (!records)
        RefuseInputLine(name, errorLine,
                        QStringLiteral("a quoted field is not closed where it should be"));
    TCsvTable table;
    for (const TCsvRecord& record : *records) {
        if (record.Fields == QStringList{QString()})
            continue;
        if (table.Header.isEmpty()) {
            for (const QString& field : record.Fields)
                table.Header.append(field.trimmed().toLower());
        } else {
            table.Rows.append(record);
        }
    }
    return table;
}
