// The change-IP window of the Windows build against the device bed that the test run made outside
// this program (the Wine run does, in its namespace): the device that the bed lets it move takes
// the free address, answers there, and goes back.
#include "device/uDeviceReplies.h"
#include "support/NetIsolation.h"
#include "support/TOutsideBed.h"
#include "support/ui/ListRows.h"
#include "support/ui/TFakeDialogs.h"
#include "support/ui/WhenModal.h"
#include "ui/uMain.h"
#include "ui/uXFindDevice.h"
#include "ui/uXIPChange.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

namespace {

using TKind = TFakeDialogs::TKind;

const quint16 DevicePort = 30718;

// The MAC in the reply of the device at ip to a discovery request sent to that address alone;
// empty when nothing there answers.
QString AnswerAt(const QString& ip)
{
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::AnyIPv4, 0) ||
        socket.writeDatagram(QByteArray("\0\0\0\xF6", 4), QHostAddress(ip), DevicePort) != 4)
        return QStringLiteral("(not sent: %1)").arg(socket.errorString());
    while (socket.waitForReadyRead(1000)) {
        QHostAddress from;
        QByteArray reply(64, '\0');
        reply.truncate(socket.readDatagram(reply.data(), reply.size(), &from));
        const QByteArray mac = DiscoveryReplyMAC(reply);
        if (from.isEqual(QHostAddress(ip), QHostAddress::ConvertV4MappedToIPv4) && !mac.isEmpty() &&
            reply.startsWith(QByteArray("\0\0\0\xF7", 4)))
            return MacText(mac);
    }
    return QString();
}

// The box after a change that the device answered.
bool SaysAnswered(const QString& text, const QString& ip)
{
    static const QString pattern =
        QStringLiteral("^IP address was changed\\.\nThe device answers "
                       "at %1\\. It answered (within 1 ms|after [0-9.]+ m?s)\\.$");
    return QRegularExpression(pattern.arg(QRegularExpression::escape(ip))).match(text).hasMatch();
}

} // namespace

class tst_ChangeIPWin : public TWindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void movesDeviceAndBack();

private:
    TOutsideBed m_bed;
};

void tst_ChangeIPWin::init()
{
    StartWindowTest();
}

void tst_ChangeIPWin::cleanup()
{
    // A window that was awaited in vain must not be acted on in the next test.
    qDeleteAll(findChildren<QTimer*>());
    EndWindowTest();
}

// As an operator does it: the device picked in the find-device window, Change IP address, the
// free address typed in; then back through the window of the chosen device.
void tst_ChangeIPWin::movesDeviceAndBack()
{
    REQUIRE_OUTSIDE_BED(m_bed);
    REQUIRE_ISOLATED_NETWORK();
    const QString from = m_bed.MovableIP();
    const QString to = m_bed.FreeIP();
    const QString mac = MacText(m_bed.Device(from)->mac);
    QCOMPARE(AnswerAt(from), mac);
    QCOMPARE(AnswerAt(to), QString());
    QTemporaryDir programFolder;
    QTemporaryDir history;
    TfDovrel dovrel(programFolder.path() + QLatin1Char('/'),
                    TApplicationFolders{.DataFolder = history.path()});
    dovrel.show();
    m_dialogs->ExpectBox(TKind::Information);
    bool listed = false;
    WhenModal<TfFindDevice>(this, [&](TfFindDevice& window) {
        listed = PickRow(window, from);
        if (!listed)
            return;
        WhenModal<TfChangeIP>(this, [&](TfChangeIP& changeIP) {
            QCOMPARE(changeIP.eMAC->text(), mac);
            changeIP.eNewIP->selectAll();
            QTest::keyClicks(changeIP.eNewIP, to);
            QTest::keyClick(changeIP.eNewIP, Qt::Key_Return);
        });
        window.bChangeIP->click();
    });

    dovrel.BtnFindDevice->click();

    QVERIFY2(listed, qPrintable("the find-device window does not list " + from));
    QVERIFY2(SaysAnswered(m_dialogs->Shown().last().Text, to),
             qPrintable(m_dialogs->Shown().last().Text));
    QCOMPARE(dovrel.Info->toPlainText(),
             "Device " + mac + ": " + from + " -> " + to + ", answers.");
    QCOMPARE(AnswerAt(to), mac);
    QCOMPARE(AnswerAt(from), QString());

    m_dialogs->ExpectBox(TKind::Information);
    WhenModal<TfChangeIP>(this, [&](TfChangeIP& window) {
        QCOMPARE(window.eOldIP->text(), to);
        window.eNewIP->setText(from);
        window.bSetIP->click();
    });
    QString ip = to;
    int result = 0;
    ChangeDeviceIP(ip, mac, result, nullptr);
    QCOMPARE(result, 1);
    QVERIFY2(SaysAnswered(m_dialogs->Shown().last().Text, from),
             qPrintable(m_dialogs->Shown().last().Text));
    QCOMPARE(AnswerAt(from), mac);
}

QTEST_MAIN(tst_ChangeIPWin)
#include "tst_changeip_win.moc"
