#include "ipassign/uAddressPlan.h"
#include "util/uErrors.h"

#include <QTest>

class tst_AddressPlan : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void refused_data();
    void refused();
};

void tst_AddressPlan::reads_data()
{
    QTest::addColumn<QByteArray>("separator");
    QTest::addRow("commas") << QByteArray(",");
    QTest::addRow("semicolons, as a spreadsheet saves where the comma is the decimal sign")
        << QByteArray(";");
}

void tst_AddressPlan::reads()
{
    QFETCH(QByteArray, separator);
    const QList<TPlannedAddress> plan = ParseAddressPlan(
        QByteArray("\xEF\xBB\xBFMAC,new_ip,old_ip\r\n02-00-00-11-22-33,10.0.0.5,10.0.0.50\r\n"
                   "\r\n02:00:00:11:22:34,10.0.0.6,\r\n")
            .replace(",", separator),
        "plan.csv");
    QCOMPARE(plan.size(), 2);
    QCOMPARE(plan.at(0).MAC, QByteArray::fromHex("020000112233"));
    QCOMPARE(plan.at(0).NewIP, QStringLiteral("10.0.0.5"));
    QCOMPARE(plan.at(0).OldIP, QStringLiteral("10.0.0.50"));
    QCOMPARE(plan.at(1).Line, 4);
    QCOMPARE(plan.at(1).OldIP, QString());
}

void tst_AddressPlan::refused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::addRow("no new_ip column") << QByteArray("mac,ip\n02-00-00-11-22-33,10.0.0.5\n")
                                      << "p:1: a plan needs the columns mac and new_ip";
    QTest::addRow("a line short of a column")
        << QByteArray("mac,new_ip\n02-00-00-11-22-33\n") << "p:2: a column is missing";
    QTest::addRow("malformed MAC") << QByteArray("mac,new_ip\n02-00-00-11-22,10.0.0.5\n")
                                   << "p:2: invalid MAC address: \"02-00-00-11-22\"";
    QTest::addRow("malformed new address")
        << QByteArray("mac,new_ip\n02-00-00-11-22-33,10.0.0.500\n")
        << "p:2: invalid IP address: \"10.0.0.500\"";
    QTest::addRow("malformed old address")
        << QByteArray("mac,new_ip,old_ip\n02-00-00-11-22-33,10.0.0.5,x\n")
        << "p:2: invalid IP address: \"x\"";
    QTest::addRow("one MAC twice, in another writing")
        << QByteArray("mac,new_ip\n02-00-00-11-22-33,10.0.0.5\n020000112233,10.0.0.6\n")
        << "p:3: MAC 020000112233 is planned on line 2 already";
    QTest::addRow("semicolons, a malformed MAC on its line")
        << QByteArray("mac;new_ip\n02-00-00-11-22-33;10.0.0.5\n02-00;10.0.0.6\n")
        << "p:3: invalid MAC address: \"02-00\"";
    QTest::addRow("only the header")
        << QByteArray("mac,new_ip,old_ip\r\n\r\n") << "p: no device line";
    QTest::addRow("an empty file") << QByteArray("\xEF\xBB\xBF\n") << "p: no device line";
    QTest::addRow("one new address twice, with leading zeros")
        << QByteArray("mac,new_ip\n02-00-00-11-22-33,10.0.0.5\n02-00-00-11-22-34,10.0.0.005\n")
        << "p:3: address 10.0.0.005 is planned on line 2 already";
}

void tst_AddressPlan::refused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    try {
        ParseAddressPlan(bytes, "p");
        QFAIL("the plan was taken");
    } catch (const EDovrelError& error) {
        QCOMPARE(error.text(), message);
    }
}

QTEST_APPLESS_MAIN(tst_AddressPlan)
#include "tst_addressplan.moc"
