#include "util/uCsv.h"

#include <QTest>

class tst_Csv : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void quoting_data();
    void quoting();
    void reading_data();
    void reading();
    void malformed_data();
    void malformed();
    void recordLines();
};

void tst_Csv::roundTrip_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QChar>("separator");
    QTest::addRow("plain") << QStringList{"10.0.0.1", "Boiler"} << QChar(',');
    QTest::addRow("comma") << QStringList{"a,b", ","} << QChar(',');
    QTest::addRow("quotes") << QStringList{"say \"hi\"", "\"", "\"\""} << QChar(',');
    QTest::addRow("line breaks") << QStringList{"north\nsouth", "\r\n", "end\r"} << QChar(',');
    // Built from parts, since a plain literal would end at the zero byte.
    QTest::addRow("zero byte") << QStringList{QString("a") + QChar(0) + "b"} << QChar(',');
    QTest::addRow("empty fields") << QStringList{"", "", ""} << QChar(',');
    QTest::addRow("non-ASCII") << QStringList{"Skleník sever", "温室"} << QChar(',');
    QTest::addRow("tab separated with a tab inside")
        << QStringList{"a\tb", "c,d", "e\nf"} << QChar('\t');
}

void tst_Csv::roundTrip()
{
    QFETCH(QStringList, fields);
    QFETCH(QChar, separator);
    // The rows differ in width, and the one under test stands between two others, so a field that
    // runs into its neighbours shows.
    const QList<QStringList> rows{{"head", "er"}, fields, {"last"}};
    const std::optional<QList<TCsvRecord>> records =
        ParseCsv(CsvText(rows, separator), nullptr, separator);
    QVERIFY(records);
    QCOMPARE(records->size(), 3);
    for (int n = 0; n < 3; ++n)
        QCOMPARE(records->at(n).Fields, rows.at(n));
}

void tst_Csv::quoting_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("line");
    QTest::addRow("nothing to quote") << QStringList{"a", "b c"} << "a,b c\r\n";
    QTest::addRow("comma and quote") << QStringList{"a,b", "x\"y"} << "\"a,b\",\"x\"\"y\"\r\n";
    QTest::addRow("line break") << QStringList{"a\nb"} << "\"a\nb\"\r\n";
}

void tst_Csv::quoting()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, line);
    QCOMPARE(CsvLine(fields), line);
}

void tst_Csv::reading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("fields");
    QTest::addRow("a quote inside an unquoted field is part of it")
        << "ip,description\r\n10.0.0.1,5\" pipe\r\n"
        << QStringList{"10.0.0.1", "5\" pipe"};
    QTest::addRow("the last record without a line break")
        << "ip,description\n10.0.0.1,hall" << QStringList{"10.0.0.1", "hall"};
}

// Text that other programs wrote: the second record's fields.
void tst_Csv::reading()
{
    QFETCH(QString, text);
    QFETCH(QStringList, fields);
    const std::optional<QList<TCsvRecord>> records = ParseCsv(text);
    QVERIFY(records);
    QCOMPARE(records->size(), 2);
    QCOMPARE(records->at(1).Fields, fields);
}

void tst_Csv::malformed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addRow("quote left open") << "ip\n\"10.0.0.1\n10.0.0.2\n" << 2;
    QTest::addRow("text after a closing quote") << "ip,mac\n10.0.0.1,\"a\"b\n" << 2;
}

void tst_Csv::malformed()
{
    QFETCH(QString, text);
    QFETCH(int, line);
    // Lines count from 1, so a parser that left this at 0 would fail the comparison.
    int errorLine = 0;
    QVERIFY(!ParseCsv(text, &errorLine));
    QCOMPARE(errorLine, line);
}

void tst_Csv::recordLines()
{
    // A quoted line break belongs to its record; the next record begins a line later.
    const std::optional<QList<TCsvRecord>> records = ParseCsv("a\r\n\"b\nc\",d\ne\n");
    QVERIFY(records);
    QCOMPARE(records->size(), 3);
    QCOMPARE(records->at(1).Fields, QStringList({"b\nc", "d"}));
    QCOMPARE(records->at(0).Line, 1);
    QCOMPARE(records->at(1).Line, 2);
    QCOMPARE(records->at(2).Line, 4);
}

QTEST_APPLESS_MAIN(tst_Csv)
#include "tst_csv.moc"
