#include <QTest>
class tst_TftpClient : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(tst_TftpClient)
#include "tst_tftpclient.moc"
