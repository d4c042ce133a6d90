#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Comma-separated values as RFC 4180 writes them: a field holding the separator, a quote, a
// line break or a zero byte is quoted, its quotes doubled; lines end with CR LF.
QString CsvLine(const QStringList& fields, QChar separator = QLatin1Char(','));
QString CsvText(const QList<QStringList>& rows, QChar separator = QLatin1Char(','));

// One record of a CSV text, with the number of the line on which it began (from 1).
struct TCsvRecord
{
    int Line = 0;
    QStringList Fields;
};

// The records of a CSV text; LF or CR LF ends a line, a quoted field may span lines, and a text
// that ends with a line break has no empty record after it. Nothing when a quote is left open
// or is followed by anything but the separator or the end of the line; errorLine then names
// the line.
std::optional<QList<TCsvRecord>> ParseCsv(const QString& text, int* errorLine = nullptr,
                                          QChar separator = QLatin1Char(','));

// Reading the files of lists that operators give: each error names the file and the line.

// The whole file; throws EUsageError "PATH: cannot be read: why".
QByteArray ReadInputFile(const QString& path);
// UTF-8 text, a leading byte-order mark left out.
QString InputText(const QByteArray& bytes);
// Throws EUsageError "NAME:LINE: why".
[[noreturn]] void RefuseInputLine(const QString& name, int line, const QString& why);
// Throws EUsageError "NAME: why", for what concerns the file as a whole.
[[noreturn]] void RefuseInputFile(const QString& name, const QString& why);

// A CSV whose first line that is not blank is a header: its names trimmed and in lower case,
// then the records after it, blank lines left out. The fields are apart by commas, or by
// semicolons where the header has more of them (a spreadsheet saves so where the comma is the
// decimal sign).
struct TCsvTable
{
    QStringList Header;
    QList<TCsvRecord> Rows;
};

// Throws as RefuseInputLine for a quote left open.
TCsvTable ReadCsvTable(const QString& text, const QString& name);
