#include "device/uAdapterPorts.h"
#include "ipassign/uAddressChange.h"
#include "ui/uMain.h"
#include "ui/uXFindDevice.h"
#include "ui/uXIPChange.h"

#include "settings/uHistory.h"
#include "support/NetIsolation.h"
#include "support/TDeviceBed.h"
#include "support/TestNetns.h"
#include "support/ui/ListRows.h"
#include "support/ui/TFakeDialogs.h"
#include "support/ui/WhenModal.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

using TKind = TFakeDialogs::TKind;

namespace {

const QString IPSetupHead = QStringLiteral("000000FC49502D53455455500000");
const QString ArpAssignedBoxText =
    QStringLiteral("IP address was temporarily assigned to MAC. To make IP change permanent you "
                   "must \r\nchange IP adress in device setup!");

// Error output is merged into the normal output, so a command that complains gives its message
// here and one that works quietly gives an empty string. The exit code is not passed on. The list
// needs at least one element, the program.
QString Run(const QStringList& command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    process.waitForFinished();
    return QString::fromLocal8Bit(process.readAll());
}

// The window in manual-MAC mode with a MAC typed in, shown and active.
bool ShowManualMode(TfChangeIP& window)
{
    // Checking the box is what enables the MAC field. The caller must test the result, since the
    // focus and key steps that follow need an active window.
    window.chManualSelect->setChecked(true);
    window.eMAC->setText(QStringLiteral("00-11-22-33-44-55"));
    window.show();
    return QTest::qWaitForWindowActive(&window);
}

// Turns 02-00-00-00-00-02 into 02:00:00:00:00:02, the form in which the ip tool prints link
// addresses.
QString Lower(QString text)
{
    return text.replace(QLatin1Char('-'), QLatin1Char(':')).toLower();
}

// The box after a change: "IP address was changed." and how the wait for the device at ip ended.
void CompareChangedBox(const QString& text, const QString& answerLine)
{
    // A failed check in here leaves just this helper; the test function is marked as failed but
    // runs on.
    QCOMPARE(text.section(QLatin1Char('\n'), 0, 0), QStringLiteral("IP address was changed."));
    // Everything after the first line break is taken, further breaks included, so an unexpected
    // extra line in the box makes the match fail.
    const QString line = text.section(QLatin1Char('\n'), 1);
    QVERIFY2(line.contains(QRegularExpression(QStringLiteral("^") + answerLine + "$")),
             qPrintable(line));
}

QString AnswersAt(const QString& ip)
{
    return QRegularExpression::escape(
               QStringLiteral("The device answers at %1. It answered ").arg(ip)) +
           QStringLiteral("(within 1 ms|after \\d+ ms|after \\d+\\.\\d s)\\.");
}

// Frames that reach one link of another namespace, as a capture on the device would see them.
class TLinkCapture
{
public:
    TLinkCapture(const QString& netns, const QString& link)
    {
        // setns moves just the calling thread, so the handle of the thread's own namespace is
        // taken first to find the way back. A socket stays in the namespace in which it was
        // created, which is why the capture goes on working after the return.
        const int home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int target =
            ::open(qPrintable(QStringLiteral("/run/netns/") + netns), O_RDONLY | O_CLOEXEC);
        // When a namespace can't be opened or entered, m_fd stays -1 and IsOpen tells the caller.
        if (home >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0) {
            m_fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL));
            // The bind narrows the capture to one link, for an unbound packet socket takes frames
            // from all links of its namespace. The link's index is looked up here because it has a
            // meaning only inside the target namespace.
            sockaddr_ll address{};
            address.sll_family = AF_PACKET;
            address.sll_protocol = htons(ETH_P_ALL);
            address.sll_ifindex = int(::if_nametoindex(qPrintable(link)));
            if (m_fd >= 0 &&
                ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(m_fd);
                m_fd = -1;
            }
            ::setns(home, CLONE_NEWNET);
        }
        // Both handles served only for the switch and are closed on success and failure alike;
        // either may be -1 if its open failed.
        for (const int fd : {home, target}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    ~TLinkCapture()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The object owns a file descriptor, and a copy would close it a second time.
    TLinkCapture(const TLinkCapture&) = delete;
    TLinkCapture& operator=(const TLinkCapture&) = delete;

    bool IsOpen() const { return m_fd >= 0; }

    // True once a TCP SYN to ip and port, sent to the MAC, has come by.
    bool SawSyn(const QByteArray& mac, const QString& ip, quint16 port)
    {
        // Reads whatever has queued up since the last call. The socket doesn't block, so recv
        // returns -1 when the queue is empty and the loop ends; the method can thus be polled. A
        // hit stays in m_seen for later calls, whatever they ask for, so use one capture for one
        // target.
        unsigned char frame[2048];
        for (ssize_t size; (size = ::recv(m_fd, frame, sizeof frame, 0)) > 0;)
            m_seen = m_seen || IsSyn(frame, size, mac, ip, port);
        return m_seen;
    }

private:
    static bool IsSyn(const unsigned char* frame, ssize_t size, const QByteArray& mac,
                      const QString& ip, quint16 port)
    {
        // An Ethernet header takes 14 bytes: destination MAC, source MAC and the two type bytes.
        // The IPv4 header after it has at least 20, so shorter frames are dropped before any of
        // its fields is read.
        const int ipStart = 14;
        // The tests run from left to right, and the size comes first so that the byte accesses
        // stay inside the frame. Type 0x0800 is IPv4, and byte 9 of the IP header names the
        // protocol.
        if (size < ipStart + 20 || QByteArray(reinterpret_cast<const char*>(frame), 6) != mac ||
            frame[12] != 0x08 || frame[13] != 0x00 || frame[ipStart + 9] != IPPROTO_TCP)
            return false;
        // The low half of the first IP byte gives the header length in words of four bytes. With
        // 0x45 that is 5 * 4 = 20, so TCP starts at 14 + 20 = 34; with IP options it starts later.
        const int tcpStart = ipStart + (frame[ipStart] & 0x0F) * 4;
        in_addr destination{};
        std::memcpy(&destination, frame + ipStart + 16, 4);
        // The flags are byte 13 of the TCP header, so the frame must reach at least 14 bytes into
        // it. The port is stored high byte first: bytes 0 and 1 make port 1. Bit 0x02 of the flags
        // is SYN. inet_ntoa returns a shared buffer, which fromLatin1 copies at once.
        return size >= tcpStart + 14 && QString::fromLatin1(::inet_ntoa(destination)) == ip &&
               (frame[tcpStart + 2] << 8 | frame[tcpStart + 3]) == port &&
               (frame[tcpStart + 13] & 0x02) != 0;
    }

    int m_fd = -1;
    bool m_seen = false;
};

} // namespace

// The fixture holds one test's network. m_bed stays null until a test builds it, and m_capture is
// set by StartArpBed alone. m_dialogs, from the base class, is the strict fake for the boxes: a
// box must be announced before it comes up, so the lack of an ExpectBox is itself a check.
class tst_ChangeIP : public TWindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void designState();
    void tabOrder();
    void testIPExist_data();
    void testIPExist();
    void chosenDeviceSendsAtOnce();
    void changeGoesIntoHistory();
    void manualMACSendsAfterTest();
    void answerNoSendsNothing();
    void sendFailureKeepsWindowOpen_data();
    void sendFailureKeepsWindowOpen();
    void failingAdapterNamedInBox();
    void rejectedInputKeepsWindowOpen_data();
    void rejectedInputKeepsWindowOpen();
    void leavingNewAddressChecksIt();
    void setIPFollowsTyping_data();
    void setIPFollowsTyping();
    void widthKeptWhileTesting();
    void arpWayMakesPermanentEntry();
    void arpWayFailure_data();
    void arpWayFailure();
    void arpWayBehindRouterRefused();
    void lookupFromMainWindow_data();
    void lookupFromMainWindow();
    void newUserMovesDevice();
    void waitKeepsWindowPainted();
    void deviceKeepsOldAddress_data();
    void deviceKeepsOldAddress();
    void refusedAddressSendsNothing_data();
    void refusedAddressSendsNothing();
    void outsideAddressAsksFirst();

private:
    bool StartBed(int devices);
    // One device that plays the module taking the address by the ARP way: its link has the
    // device's MAC, it takes the address of the first connection request, and m_capture sees
    // what reaches the link. Empty, or what went wrong.
    QString StartArpBed();
    // ChangeIPByMAC with nothing handed in; gives the modal result.
    int ChangeByMAC(QString& ip, QString& mac);
    QByteArray DeviceMAC(int index)
    {
        // fromHex skips characters that aren't hex digits, so the dashes do no harm and six raw
        // bytes come out, ready to compare with the start of a frame.
        return QByteArray::fromHex(m_bed->device(index).mac.toLatin1());
    }

    std::unique_ptr<TDeviceBed> m_bed;
    std::unique_ptr<TLinkCapture> m_capture;
};

void tst_ChangeIP::init()
{
    StartWindowTest();
}

void tst_ChangeIP::cleanup()
{
    // A window that was awaited in vain must not be acted on in the next test.
    qDeleteAll(findChildren<QTimer*>());
    // The capture listens in a namespace that belongs to the bed, so it is closed before the bed
    // is taken down.
    m_capture.reset();
    m_bed.reset();
    EndWindowTest();
}

bool tst_ChangeIP::StartBed(int devices)
{
    // The new bed is stored before it is started. After a failed start m_bed is therefore set, and
    // the callers can read the reason from its error().
    m_bed = std::make_unique<TDeviceBed>(TDeviceBed::TMode::Bridged);
    for (int i = 0; i < devices; ++i)
        m_bed->addDevice(TSimDevice());
    return m_bed->start();
}

QString tst_ChangeIP::StartArpBed()
{
    m_bed = std::make_unique<TDeviceBed>(TDeviceBed::TMode::Bridged);
    TSimDevice device;
    device.takesArpAddress = true;
    m_bed->addDevice(device);
    if (!m_bed->start())
        return m_bed->error();
    const QString netns = m_bed->namespaceOf(0);
    // The device's link carries the same name as its namespace, hence the same argument twice.
    m_capture = std::make_unique<TLinkCapture>(netns, netns);
    return m_capture->IsOpen() ? QString() : QStringLiteral("no capture on ") + netns;
}

int tst_ChangeIP::ChangeByMAC(QString& ip, QString& mac)
{
    // Starts at 0, which is neither of the results the tests compare with: 1 for a window closed
    // with OK and 2 for a cancelled one.
    int result = 0;
    ChangeIPByMAC(ip, mac, result, nullptr);
    return result;
}

void tst_ChangeIP::designState()
{
    TfChangeIP window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Change Device IP adress"));
    QCOMPARE(window.lMAC->text(), QStringLiteral("Device MAC adress:"));
    QCOMPARE(window.lIPold->text(), QStringLiteral("Old  device IP adress:"));
    QCOMPARE(window.lIPnew->text(), QStringLiteral("New device IP adress:"));
    QCOMPARE(window.lTesting->text(), QStringLiteral("Testing  IP..."));
    QCOMPARE(window.chManualSelect->text(), QStringLiteral("Manual MAC enter"));
    QCOMPARE(window.chARPCheck->text(), QStringLiteral("Set IP to ARP table only"));
    QCOMPARE(window.bSetIP->text(), QStringLiteral("&Set IP"));
    QCOMPARE(window.bCancel->text(), QStringLiteral("&Cancel"));
    window.show();
    // Wide enough for the caption in the title bar, with room for the icon and frame buttons.
    const QFontMetrics title(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    QVERIFY(window.width() >= title.horizontalAdvance(window.windowTitle()) + 64);
    QVERIFY(!window.lTesting->isVisible());
    QVERIFY(!window.eMAC->isEnabled());
    QVERIFY(!window.eOldIP->isEnabled());
    QVERIFY(window.eNewIP->isEnabled());
    QVERIFY(!window.chManualSelect->isChecked());
    QVERIFY(!window.chARPCheck->isEnabled());
    QVERIFY(window.bSetIP->isDefault());
    QVERIFY(!window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    window.chManualSelect->setChecked(true);
    QVERIFY(window.eMAC->isEnabled());
    QVERIFY(window.chARPCheck->isEnabled());
    window.chManualSelect->setChecked(false);
    QVERIFY(!window.eMAC->isEnabled());
    QVERIFY(!window.chARPCheck->isEnabled());
}

void tst_ChangeIP::tabOrder()
{
    TfChangeIP window;
    window.chManualSelect->setChecked(true);
    // Tab skips disabled fields, and the old address is disabled by default; it is enabled here to
    // get its place in the order checked too.
    window.eOldIP->setEnabled(true);
    // Leaving an empty new-address field would disable "&Set IP" and drop it from the order.
    window.eNewIP->setText(QStringLiteral("10.0.0.5"));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.eMAC->setFocus();
    QStringList order;
    // Seven controls take the focus, so the eighth step must arrive at the first one again. That
    // shows the order is a closed ring.
    for (int step = 0; step < 8; ++step) {
        QTRY_VERIFY(QApplication::focusWidget());
        order.append(QApplication::focusWidget()->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(order, QStringList({"eMAC", "eOldIP", "eNewIP", "chManualSelect", "chARPCheck",
                                 "bSetIP", "bCancel", "eMAC"}));
}

void tst_ChangeIP::testIPExist_data()
{
    QTest::addColumn<QString>("oldIP");
    QTest::addColumn<QString>("newIP");
    QTest::addColumn<bool>("asked");
    // Serves both as the reply given to the question and as the expected return value. In the row
    // without a question it is just the latter: an unchanged address passes.
    QTest::addColumn<bool>("answer");
    // The client's own address answers as surely as a device.
    QTest::addRow("same text: no echo, no question") << "10.77.0.1"
                                                     << "10.77.0.1" << false << true;
    QTest::addRow("an answering address asks, Yes") << ""
                                                    << "10.77.0.1" << true << true;
    QTest::addRow("an answering address asks, No") << "10.77.0.2"
                                                   << "10.77.0.1" << true << false;
    QTest::addRow("another spelling of the same address is echoed")
        << "10.77.0.1"
        << "10.77.000.001" << true << false;
}

void tst_ChangeIP::testIPExist()
{
    QFETCH(QString, oldIP);
    QFETCH(QString, newIP);
    QFETCH(bool, asked);
    QFETCH(bool, answer);
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY2(StartBed(1), qPrintable(m_bed->error()));
    if (asked)
        m_dialogs->ExpectQuestion(answer);
    TfChangeIP window;
    // The job gets the client and the report of a window that is never shown, so the address test
    // runs alone, without the rest of the change.
    TAddressChangeJob job(*window.XPortClient, window.ChangeReport());

    QCOMPARE(job.TestIPExist(oldIP, newIP), answer);

    if (asked) {
        QCOMPARE(m_dialogs->Shown().first().Caption, QStringLiteral("Warning"));
        // This computer's own address answers echo, but not the search.
        QCOMPARE(m_dialogs->Shown().first().Text,
                 QStringLiteral("10.77.0.1 answers ICMP echo; no device answered the search "
                                "there.\nDevice with this IP address already exists in the "
                                "network. Do you really want to use this address?"));
    }
}

void tst_ChangeIP::chosenDeviceSendsAtOnce()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY2(StartBed(1), qPrintable(m_bed->error()));
    const TSimDevice device = m_bed->device(0);
    // The box and the window steps are arranged ahead of ChangeDeviceIP, since that call returns
    // only when the window has closed.
    m_dialogs->ExpectBox(TKind::Information);
    WhenModal<TfChangeIP>(this, [&](TfChangeIP& window) {
        QCOMPARE(window.eMAC->text(), device.mac);
        QVERIFY(window.eMAC->isReadOnly() && !window.eMAC->isEnabled());
        QCOMPARE(window.eOldIP->text(), device.ip);
        QVERIFY(window.eOldIP->isReadOnly() && !window.eOldIP->isEnabled());
        QVERIFY(window.eOldIP->isVisible() && window.lIPold->isVisible());
        // The new address starts as a copy of the old one. Clicking at once leaves the texts
        // equal, which skips the echo and its question and sends the command straight away.
        QCOMPARE(window.eNewIP->text(), device.ip);
        QVERIFY(!window.chManualSelect->isVisible() && !window.chARPCheck->isVisible());
        QVERIFY(window.bSetIP->isEnabled());
        window.bSetIP->click();
    });
    QString ip = device.ip;
    int result = 0;

    ChangeDeviceIP(ip, device.mac, result, nullptr);

    QCOMPARE(result, 1);
    QCOMPARE(ip, device.ip);
    CompareChangedBox(m_dialogs->Shown().first().Text, AnswersAt(device.ip));
    QTRY_COMPARE(m_bed->ipSetupLog(), QStringList{IPSetupHead + "00020A4D0002 " + device.ip});
}

void tst_ChangeIP::changeGoesIntoHistory()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY2(StartBed(1), qPrintable(m_bed->error()));
    const TSimDevice device = m_bed->device(0);
    const QString newIP = QStringLiteral("10.77.0.61");
    m_dialogs->ExpectBox(TKind::Information);
    WhenModal<TfChangeIP>(this, [&](TfChangeIP& window) {
        window.eNewIP->setText(newIP);
        window.bSetIP->click();
    });
    // The history lives in a temporary folder of its own, so it starts empty and the count of one
    // below covers this change alone.
    QTemporaryDir folder;
    THistory history(folder.path());
    QString ip = device.ip;
    int result = 0;
    ChangeDeviceIP(ip, device.mac, result, nullptr, nullptr, &history);
    const QList<TOperationRecord> records = history.Read();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).Operation, QStringLiteral("set-ip"));
    // The record carries the address the device was moved to, not the one it came from.
    QCOMPARE(records.at(0).IP, newIP);
    QCOMPARE(records.at(0).MAC, device.mac);
    QCOMPARE(records.at(0).Outcome, QStringLiteral("ok"));
    QVERIFY2(records.at(0).Message.startsWith("The device answers at " + newIP),
             qPrintable(records.at(0).Message));
}

void tst_ChangeIP::manualMACSendsAfterTest()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY2(StartBed(1), qPrintable(m_bed->error()));
    const TSimDevice device = m_bed->device(0);
    // Two boxes in this order: the hint before the window opens and the result after the change.
    // The fake must know of both beforehand.
    m_dialogs->ExpectBox(TKind::Information);
    m_dialogs->ExpectBox(TKind::Information);
    // The MAC is typed as on no label, without dashes and in lower case: 020000000002. It must be
    // accepted, and it comes back exactly as typed.
    const QString typedMAC = QString(device.mac).remove(QLatin1Char('-')).toLower();
    WhenModal<TfChangeIP>(this, [&](TfChangeIP& window) {
        QCOMPARE(m_dialogs->Shown().size(), 1); // the hint came first
        QVERIFY(window.eMAC->isEnabled() && window.eMAC->text().isEmpty());
        QVERIFY(!window.eOldIP->isVisible() && !window.lIPold->isVisible());
        QVERIFY(!window.chManualSelect->isVisible() && window.chManualSelect->isChecked());
        QVERIFY(window.chARPCheck->isVisible() && window.chARPCheck->isEnabled());
        QVERIFY(!window.chARPCheck->isChecked());
        QVERIFY(window.eNewIP->text().isEmpty());
        QTest::keyClicks(window.eMAC, typedMAC);
        QTest::keyClicks(window.eNewIP, QStringLiteral("10.77.0.60"));
        window.bSetIP->click();
    });
    QString ip;
    QString mac;

    QCOMPARE(ChangeByMAC(ip, mac), 1);
    QCOMPARE(ip, QStringLiteral("10.77.0.60"));
    QCOMPARE(mac, typedMAC);
    QCOMPARE(m_dialogs->Shown().at(0).Text,
             QStringLiteral("Device can be found by its MAC address. MAC address of every device "
                            "is printed on label attached to the device. In the next dialog enter "
                            "the MAC address of device, new IP address suitable for your network "
                            "and click \"Set IP\"."));
    CompareChangedBox(m_dialogs->Shown().at(1).Text, AnswersAt("10.77.0.60"));
    // The device knew nothing but its old address when it heard the command, so the entry ends
    // with that one; 3C is the 60 of the new address.
    QTRY_COMPARE(m_bed->ipSetupLog(), QStringList{IPSetupHead + "00020A4D003C " + device.ip});
    QCOMPARE(m_bed->addressesOf(0), QStringList{"10.77.0.60"});
}

void tst_ChangeIP::answerNoSendsNothing()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY2(StartBed(2), qPrintable(m_bed->error()));
    const TSimDevice device = m_bed->device(0);
    const QString taken = m_bed->device(1).ip;
    m_dialogs->ExpectQuestion(false);
    WhenModal<TfChangeIP>(this, [&](TfChangeIP& window) {
        // The second device answers at this address, which is what brings up the question.
        window.eNewIP->setText(taken);
        window.bSetIP->click();
    });
    QString ip = device.ip;
    int result = 0;

    ChangeDeviceIP(ip, device.mac, result, nullptr);

    // Saying No still closes the window with OK, so the result alone doesn't tell whether a
    // command went out. The log does.
    QCOMPARE(result, 1);
    QCOMPARE(m_dialogs->Shown().size(), 1);
    // The question names the device that holds the address.
    QCOMPARE(m_dialogs->Shown().first().Text,
             taken + " answers ICMP echo, and the device " + m_bed->device(1).mac +
                 " answers the search there.\nDevice with this IP address already exists in the "
                 "network. Do you really want to use this address?");
    // A command sent afterwards is the first the device hears.
    m_dialogs->ExpectBox(TKind::Information);
    // The window opens again with the old address as the new one, so this click sends without
    // asking.
    WhenModal<TfChangeIP>(this, [](TfChangeIP& window) { window.bSetIP->click(); });
    ip = device.ip;
    ChangeDeviceIP(ip, device.mac, result, nullptr);
    // Both devices hear the broadcast; the second keeps its address, its MAC being another.
    QTRY_COMPARE(m_bed->ipSetupLog().size(), 2);
    // Nothing fixes which device writes its entry first, so the entries are sorted. They differ
    // only in the address at the end, the hearer's own. An entry left by the refused change would
    // raise the count above two.
    QStringList log = m_bed->ipSetupLog();
    log.sort();
    QCOMPARE(log, QStringList({IPSetupHead + "00020A4D0002 " + device.ip,
                               IPSetupHead + "00020A4D0002 " + taken}));
}

void tst_ChangeIP::sendFailureKeepsWindowOpen_data()
{
    QTest::addColumn<bool>("adapters");
    QTest::addColumn<QString>("error");
    QTest::addRow("no adapter") << false
                                << "The command was not sent: this computer has no network adapter "
                                   "that is up, can broadcast and has an IPv4 address.";
    QTest::addRow("sending blocked through every adapter")
        << true << "Socket Error # 1\r\nOperation not permitted";
}

void tst_ChangeIP::sendFailureKeepsWindowOpen()
{
    QFETCH(bool, adapters);
    QFETCH(QString, error);
    REQUIRE_ISOLATED_NETWORK();
    std::unique_ptr<TTestNetns> netns;
    if (adapters) {
        m_bed = std::make_unique<TDeviceBed>();
        m_bed->addAdapter(1, OtherSegmentAdapter);
        QVERIFY2(m_bed->start({TSimDevice()}), qPrintable(m_bed->error()));
        QVERIFY2(m_bed->blockSendingFrom(m_bed->clientIP()) &&
                     m_bed->blockSendingFrom(OtherSegmentAdapter.section(QLatin1Char('/'), 0, 0)),
                 qPrintable(m_bed->error()));
    } else {
        // Only loopback and no route: the broadcast cannot leave.
        netns = std::make_unique<TTestNetns>(QStringLiteral("snd"));
        QVERIFY2(netns->Problem().isEmpty() && netns->Enter(), qPrintable(netns->Problem()));
    }
    TfChangeIP window;
    window.eMAC->setText(QStringLiteral("02-00-00-00-00-02"));
    window.eOldIP->setText(QStringLiteral("10.77.0.2"));
    window.eNewIP->setText(QStringLiteral("10.77.0.2"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    m_dialogs->ExpectBox(TKind::Error);
    // A handler that let the error through would leave the click unaccepted.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("not accepted")));

    QSignalSpy done(&window, &TfChangeIP::ChangeDone);
    QTest::mouseClick(window.bSetIP, Qt::LeftButton);
    QVERIFY(done.wait());

    QCOMPARE(m_dialogs->Shown().size(), 1);
    QCOMPARE(m_dialogs->Shown().first().Text, error);
    QVERIFY(window.isVisible());
    QVERIFY(!window.lTesting->isVisible());
}

// With one of two adapters unable to send, the command still goes out through the other, and the
// box names the one that failed as the command line does.
void tst_ChangeIP::failingAdapterNamedInBox()
{
    REQUIRE_ISOLATED_NETWORK();
    m_bed = std::make_unique<TDeviceBed>(TDeviceBed::TMode::Bridged);
    m_bed->addAdapter(1, OtherSegmentAdapter);
    m_bed->addDevice(TSimDevice());
    QVERIFY2(m_bed->start(), qPrintable(m_bed->error()));
    QVERIFY(m_bed->blockSendingFrom("192.168.5.10"));
    const TSimDevice device = m_bed->device(0);
    m_dialogs->ExpectBox(TKind::Information);
    WhenModal<TfChangeIP>(this, [](TfChangeIP& window) { window.bSetIP->click(); });
    QString ip = device.ip;
    int result = 0;

    ChangeDeviceIP(ip, device.mac, result, nullptr);

    QCOMPARE(result, 1);
    // The box has one line for the change, one for the adapter that failed and one for the answer.
    // The adapter's error is put on a single line here, with a colon; when nothing could be sent
    // at all, the error box breaks it after the number.
    const QStringList lines = m_dialogs->Shown().first().Text.split('\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QStringLiteral("IP address was changed."));
    QCOMPARE(lines.at(1), "Could not send through adapter " + m_bed->adapterName(1) +
                              " (192.168.5.10/24): Socket Error # 1: Operation not permitted");
    QVERIFY2(lines.at(2).contains(QRegularExpression("^" + AnswersAt(device.ip) + "$")),
             qPrintable(lines.at(2)));
    QTRY_COMPARE(m_bed->ipSetupLog(), QStringList{IPSetupHead + "00020A4D0002 " + device.ip});
}

void tst_ChangeIP::rejectedInputKeepsWindowOpen_data()
{
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("newIP");
    QTest::addColumn<bool>("arp");
    QTest::addColumn<QString>("error");
    const QString badMAC = QStringLiteral(
        "Invalid MAC address!\nA MAC address is six pairs of hexadecimal digits joined by \"-\" "
        "or \":\" (02-00-5E-D0-10-33 or 02:00:5E:D0:10:33), or the twelve digits alone "
        "(02005ED01033).");
    QTest::addRow("empty MAC") << true << ""
                               << "10.77.0.9" << false << badMAC;
    QTest::addRow("MAC not learnt by the search") << false << "N/A"
                                                  << "10.77.0.9" << false << badMAC;
    QTest::addRow("MAC too short") << true << "00-11-22-33-44"
                                   << "10.77.0.9" << false << badMAC;
    QTest::addRow("bad MAC on the ARP way") << true << "00-11-22-33-44-5G"
                                            << "10.77.0.9" << true << badMAC;
    QTest::addRow("bad new address") << true << "00-11-22-33-44-55"
                                     << "10.77.0" << false << "Invalid IP address!";
    QTest::addRow("both bad: the MAC first, as it stands above") << true << "00-11"
                                                                 << "10.77.0" << false << badMAC;
    // Texts that would run a command if they ever reached a shell line of the ARP way.
    QTest::addRow("MAC with a command after it") << true << "00-11-22-33-44-55; touch x"
                                                 << "10.77.0.9" << true << badMAC;
    QTest::addRow("MAC with command substitution") << true << "$(touch x)"
                                                   << "10.77.0.9" << true << badMAC;
    QTest::addRow("MAC with a newline") << true << "00-11-22-33-44-55\ntouch x"
                                        << "10.77.0.9" << true << badMAC;
    QTest::addRow("MAC of 300 characters")
        << true << QString(300, QLatin1Char('0')) << "10.77.0.9" << true << badMAC;
    QTest::addRow("new address with a command after it")
        << true << "00-11-22-33-44-55"
        << "1.2.3.4|x" << true << "Invalid IP address!";
}

// The strict fake proves that neither way ran: each ends with a box of its own.
void tst_ChangeIP::rejectedInputKeepsWindowOpen()
{
    QFETCH(bool, manual);
    QFETCH(QString, mac);
    QFETCH(QString, newIP);
    QFETCH(bool, arp);
    QFETCH(QString, error);
    // One error box is allowed. A second one, or a question from the address test, would fail the
    // test.
    m_dialogs->ExpectBox(TKind::Error);
    TfChangeIP window;
    window.chManualSelect->setChecked(manual);
    window.eMAC->setText(mac);
    window.eNewIP->setText(newIP);
    window.chARPCheck->setChecked(arp);
    window.show();

    window.bSetIP->click();

    QCOMPARE(m_dialogs->Shown().size(), 1);
    QCOMPARE(m_dialogs->Shown().first().Text, error);
    QVERIFY(window.isVisible());
    QCOMPARE(window.eMAC->text(), mac);
    // Escape cancels once the error has been dealt with, which shows that the failed attempt left
    // the window in working order.
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(!window.isVisible());
    QCOMPARE(window.result(), 2);
}

void tst_ChangeIP::leavingNewAddressChecksIt()
{
    TfChangeIP window;
    QVERIFY(ShowManualMode(window));
    // Passing through the empty field before anything was typed asks nothing.
    window.eNewIP->setFocus();
    // The field is still untouched, so leaving it must neither open a box nor disable the button.
    QTest::keyClick(window.eNewIP, Qt::Key_Tab);
    QVERIFY(m_dialogs->Shown().isEmpty());
    QVERIFY(window.bSetIP->isEnabled());
    window.eNewIP->setFocus();
    QTest::keyClicks(window.eNewIP, QStringLiteral("1.2.3"));
    m_dialogs->ExpectBox(TKind::Error);

    QTest::keyClick(window.eNewIP, Qt::Key_Tab);

    QCOMPARE(m_dialogs->Shown().size(), 1);
    // A rejected text is cleared, not left for correction, and the button goes off with it until a
    // valid address stands in the field.
    QVERIFY(window.eNewIP->text().isEmpty());
    QVERIFY(!window.bSetIP->isEnabled());

    window.eNewIP->setFocus();
    QTest::keyClicks(window.eNewIP, QStringLiteral("1.2.3.4"));
    QTest::keyClick(window.eNewIP, Qt::Key_Tab);
    QVERIFY(window.bSetIP->isEnabled());

    // Enter presses "&Set IP" from the field; its own check is the only one.
    window.eNewIP->setFocus();
    window.eNewIP->setText(QStringLiteral("1.2.3.4.5"));
    m_dialogs->ExpectBox(TKind::Error);
    QTest::keyClick(window.eNewIP, Qt::Key_Return);
    // Exactly one more box than before. If leaving the field and the button both checked the text,
    // there would be a second error here.
    QCOMPARE(m_dialogs->Shown().size(), 2);
    QVERIFY(window.isVisible());
}

void tst_ChangeIP::setIPFollowsTyping_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enabled");
    QTest::addRow("a valid address enables it") << "192.168.1.60" << true;
    QTest::addRow("an unfinished one leaves it disabled") << "192.168.1." << false;
}

void tst_ChangeIP::setIPFollowsTyping()
{
    QFETCH(QString, typed);
    QFETCH(bool, enabled);
    TfChangeIP window;
    QVERIFY(ShowManualMode(window));
    window.eNewIP->setFocus();
    // 300 is above 255, the highest value of a part, so the text looks like an address but isn't
    // one.
    QTest::keyClicks(window.eNewIP, QStringLiteral("192.168.1.300"));
    m_dialogs->ExpectBox(TKind::Error);
    // The press moves the focus to the button: the check empties the field and disables it.
    QTest::mouseClick(window.bSetIP, Qt::LeftButton);
    QCOMPARE(m_dialogs->Shown().size(), 1);
    QVERIFY(window.eNewIP->text().isEmpty());
    QVERIFY(!window.bSetIP->isEnabled());
    QVERIFY(window.isVisible());

    window.eNewIP->setFocus();
    QTest::keyClicks(window.eNewIP, typed);

    // The focus is still in the field, so the button has followed the typing itself and not a
    // check made on leaving.
    QCOMPARE(QApplication::focusWidget(), window.eNewIP);
    QCOMPARE(window.bSetIP->isEnabled(), enabled);
}

void tst_ChangeIP::widthKeptWhileTesting()
{
    TfChangeIP window;
    // Without these two check boxes, as in chosen-device mode, the window has less content to hold
    // its width, so a label that needed more room would show up here.
    window.chManualSelect->hide();
    window.chARPCheck->hide();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QSize before = window.size();
    window.lTesting->show();
    // Applies the pending layout at once. Otherwise a change of size would come with a later event
    // and the comparison would pass too early.
    window.layout()->activate();
    QCOMPARE(window.size(), before);
}

void tst_ChangeIP::arpWayMakesPermanentEntry()
{
    REQUIRE_ISOLATED_NETWORK();
    const QString newIP = QStringLiteral("10.77.0.70");
    const QString problem = StartArpBed();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    m_dialogs->ExpectBox(TKind::Information);
    // The second box is a warning even on success, because an address given by the ARP way lasts
    // only until it is set in the device itself.
    m_dialogs->ExpectBox(TKind::Warning);
    WhenModal<TfChangeIP>(this, [&](TfChangeIP& window) {
        QTest::keyClicks(window.eMAC, Lower(m_bed->device(0).mac));
        // The parts are decimal despite their leading zeros. Some system functions would read 070
        // as octal, which is 56; here the entry, the answer and the device must all show
        // 10.77.0.70.
        QTest::keyClicks(window.eNewIP, QStringLiteral("10.77.000.070"));
        window.chARPCheck->setChecked(true);
        window.bSetIP->click();
    });
    QString ip;
    QString mac;
    int result = 0;
    std::optional<TAddressMove> moved;

    ChangeIPByMAC(ip, mac, result, nullptr, &moved);
    QCOMPARE(result, 1);
    QVERIFY(moved);
    // The text has no old address: on this way the window knows the device by its MAC alone.
    QCOMPARE(AddressMoveText(*moved),
             "Device " + m_bed->device(0).mac + ": now " + newIP + ", answers.");
    const QString warning = m_dialogs->Shown().at(1).Text;
    // The fixed text holds one line break, so it covers the first two lines, and the line about
    // the answer starts at the third.
    QCOMPARE(warning.section('\n', 0, 1), ArpAssignedBoxText);
    QVERIFY2(warning.section('\n', 2).contains(QRegularExpression("^" + AnswersAt(newIP) + "$")),
             qPrintable(warning));
    QCOMPARE(m_bed->addressesOf(0), QStringList{newIP});
    // The entry must be permanent and name the device's MAC. The device doesn't own the address
    // yet, so it would not answer an ordinary ARP request for it.
    const QString entry = Run({"ip", "neigh", "show", newIP});
    QVERIFY2(entry.contains(QStringLiteral("lladdr ") + Lower(m_bed->device(0).mac)) &&
                 entry.contains(QLatin1String("PERMANENT")),
             qPrintable(entry));
    // The connection attempt to port 1 isn't meant to succeed. Its first frame, sent to the
    // device's MAC with the new address as destination, is what the device takes the address from.
    QTRY_VERIFY(m_capture->SawSyn(DeviceMAC(0), newIP, 1));
    // The ways exclude each other: with the ARP box checked no broadcast command goes out.
    QVERIFY(m_bed->ipSetupLog().isEmpty());
}

// No static entry can reach an address behind a router: the box says so, nothing is made or
// sent, and the window stays open.
void tst_ChangeIP::arpWayBehindRouterRefused()
{
    REQUIRE_ISOLATED_NETWORK();
    m_bed = std::make_unique<TDeviceBed>();
    m_bed->addRouter();
    QVERIFY(m_bed->start({BehindRouter(TSimDevice(), QStringLiteral("10.2.0.20"))}));
    const QString newIP = QStringLiteral("10.2.0.60");
    m_dialogs->ExpectBox(TKind::Information);
    m_dialogs->ExpectBox(TKind::Error);
    WhenModal<TfChangeIP>(this, [&](TfChangeIP& window) {
        QTest::keyClicks(window.eMAC, m_bed->device(0).mac);
        QTest::keyClicks(window.eNewIP, newIP);
        window.chARPCheck->setChecked(true);
        QSignalSpy done(&window, &TfChangeIP::ChangeDone);
        window.bSetIP->click();
        QVERIFY(done.wait());
        QVERIFY(window.isVisible());
        window.bCancel->click();
    });
    QString ip;
    QString mac;
    int result = 0;
    ChangeIPByMAC(ip, mac, result, nullptr);
    QCOMPARE(result, 2);
    QCOMPARE(m_dialogs->Shown().at(1).Text,
             "10.2.0.60 lies behind the router " + RouterAddress +
                 ": the ARP table of this computer holds addresses of its own networks only, and "
                 "no router passes on the connection attempt's frame. Change the address from a "
                 "computer on the device's own network.");
    QVERIFY(Run({"ip", "neigh", "show", newIP}).trimmed().isEmpty());
    QCOMPARE(m_bed->addressesOf(0), QStringList{"10.2.0.20"});
}

void tst_ChangeIP::arpWayFailure_data()
{
    QTest::addColumn<QString>("standIn");
    QTest::addColumn<QString>("error");
    const QString head = QStringLiteral("The static ARP entry could not be made.\n");
    // An empty script text leaves the tools folder empty, so neither program is found. The message
    // names arp, the one tried last.
    QTest::addRow("neither ip nor arp at hand")
        << "" << head + "Unable to Create Process \"arp -s 10.77.0.70 02:00:00:00:00:02\"";
    // This ip prints an error and exits with 1. The message must carry the command line, the exit
    // code and the printed text, and arp is not tried after a failure of this kind.
    QTest::addRow("ip fails")
        << "#!/bin/sh\necho 'RTNETLINK answers: Operation not permitted' >&2\nexit 1\n"
        << head + "Process \"ip route get 10.77.0.70\" ended with exit code 1.\n"
                  "RTNETLINK answers: Operation not permitted";
}

void tst_ChangeIP::arpWayFailure()
{
    QFETCH(QString, standIn);
    QFETCH(QString, error);
    REQUIRE_ISOLATED_NETWORK();
    const QString newIP = QStringLiteral("10.77.0.70");
    const QString problem = StartArpBed();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QTemporaryDir tools;
    if (!standIn.isEmpty()) {
        QFile ip(tools.filePath(QStringLiteral("ip")));
        QVERIFY(ip.open(QIODevice::WriteOnly));
        ip.write(standIn.toLatin1());
        ip.close();
        ip.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", tools.path().toLocal8Bit());
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
    m_dialogs->ExpectBox(TKind::Error);
    TfChangeIP window;
    window.chManualSelect->setChecked(true);
    window.eMAC->setText(m_bed->device(0).mac);
    window.eNewIP->setText(newIP);
    window.chARPCheck->setChecked(true);
    window.show();
    QSignalSpy done(&window, &TfChangeIP::ChangeDone);

    window.bSetIP->click();

    QVERIFY(done.wait());
    QCOMPARE(m_dialogs->Shown().first().Text, error);
    QVERIFY(!window.isVisible());
    QCOMPARE(window.result(), 1);
    QVERIFY(!m_capture->SawSyn(DeviceMAC(0), newIP, 1));
    qputenv("PATH", path);
    QVERIFY(!Run({"ip", "neigh", "show", newIP}).contains(QLatin1String("lladdr")));
}

namespace {

QStringList ListedRow(const TfFindDevice& window, int row)
{
    // Reads the row cell by cell; each cell must hold an item, since the pointer is used without a
    // test.
    QStringList texts;
    for (int column = 0; column < window.ListView->columnCount(); ++column)
        texts.append(window.ListView->item(row, column)->text());
    return texts;
}

} // namespace

void tst_ChangeIP::lookupFromMainWindow_data()
{
    QTest::addColumn<QString>("button");
    // The mode also tells lookupFromMainWindow whether to arrange steps for a second window:
    // waiting for one that never opens would leave them pending.
    QTest::addColumn<QString>("mode"); // of the change-IP window, empty when none opens
    QTest::addColumn<bool>("takesAddress");
    QTest::addRow("Connect puts the address into the IP field") << "bSelect"
                                                                << "" << true;
    QTest::addRow("Cancel leaves the IP field") << "bCancel"
                                                << "" << false;
    QTest::addRow("not found: the hint, then manual-MAC mode") << "btnNotFound"
                                                               << "manual" << false;
    QTest::addRow("Change IP address: chosen-device mode") << "bChangeIP"
                                                           << "chosen" << false;
}

void tst_ChangeIP::lookupFromMainWindow()
{
    QFETCH(QString, button);
    QFETCH(QString, mode);
    QFETCH(bool, takesAddress);
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY2(StartBed(1), qPrintable(m_bed->error()));
    const TSimDevice device = m_bed->device(0);
    QTemporaryDir programFolder;
    TfDovrel dovrel(programFolder.path() + QLatin1Char('/'));
    dovrel.EdtIP->setText(QStringLiteral("192.168.1.50"));
    if (mode == QLatin1String("manual"))
        m_dialogs->ExpectBox(TKind::Information);
    QString shownMode;
    // Keeps -1 if the change window never opens, which tells that case from a window opened with
    // no box before it.
    qsizetype boxesBefore = -1;
    WhenModal<TfFindDevice>(this, [&](TfFindDevice& window) {
        QVERIFY(PickRow(window, device.ip));
        // The inner steps are arranged before the button is clicked, because that click blocks for
        // as long as the change window is open.
        if (!mode.isEmpty())
            WhenModal<TfChangeIP>(this, [&](TfChangeIP& changeIP) {
                boxesBefore = m_dialogs->Shown().size();
                // The mode is read off the controls: the old address shows in chosen-device mode
                // only, the ARP box in manual mode only. The picked row must not leak into manual
                // mode, so the fields have to be empty there.
                if (changeIP.eOldIP->isVisible())
                    shownMode = QStringLiteral("chosen");
                else if (changeIP.chARPCheck->isVisible())
                    shownMode = QStringLiteral("manual");
                QCOMPARE(changeIP.eMAC->text(), shownMode == "chosen" ? device.mac : QString());
                QCOMPARE(changeIP.eOldIP->text(), shownMode == "chosen" ? device.ip : QString());
                QCOMPARE(changeIP.eNewIP->text(), shownMode == "chosen" ? device.ip : QString());
                changeIP.bCancel->click();
            });
        window.findChild<QPushButton*>(button)->click();
    });

    dovrel.BtnFindDevice->click();

    QCOMPARE(shownMode, mode);
    // The number of boxes at opening equals the number at the end. In manual mode that is 1, so
    // the hint came before the window; in chosen mode it is 0.
    QCOMPARE(boxesBefore, mode.isEmpty() ? -1 : m_dialogs->Shown().size());
    QCOMPARE(dovrel.EdtIP->text(), takesAddress ? device.ip : QStringLiteral("192.168.1.50"));
    // The main window must let go of the search window once it has closed, whichever button closed
    // it.
    QVERIFY(!dovrel.FFindDevice);
}

void tst_ChangeIP::newUserMovesDevice()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY2(StartBed(2), qPrintable(m_bed->error()));
    // The second device is the one moved, so an action that took the first row regardless of the
    // choice would be noticed.
    const TSimDevice moved = m_bed->device(1);
    const TSimDevice stays = m_bed->device(0);
    QTemporaryDir programFolder;
    TfDovrel dovrel(programFolder.path() + QLatin1Char('/'));
    dovrel.show();
    dovrel.EdtIP->setText(QStringLiteral("192.168.1.50"));
    m_dialogs->ExpectBox(TKind::Information);
    WhenModal<TfFindDevice>(this, [&](TfFindDevice& window) {
        QCOMPARE(window.ListView->rowCount(), 2);
        QVERIFY(PickRow(window, moved.ip));
        WhenModal<TfChangeIP>(this, [&](TfChangeIP& changeIP) {
            // The field is filled with the old address, and selecting it makes the typing replace
            // that text. Return then presses the default button.
            changeIP.eNewIP->selectAll();
            QTest::keyClicks(changeIP.eNewIP, QStringLiteral("10.77.0.80"));
            QTest::keyClick(changeIP.eNewIP, Qt::Key_Return);
        });
        window.bChangeIP->click();
    });

    dovrel.BtnFindDevice->click();

    CompareChangedBox(m_dialogs->Shown().first().Text, AnswersAt("10.77.0.80"));
    // The device answered at its new address: the memo says so; the IP field keeps its text.
    QCOMPARE(dovrel.EdtIP->text(), QStringLiteral("192.168.1.50"));
    QCOMPARE(dovrel.Info->toPlainText(),
             "Device " + moved.mac + ": " + moved.ip + " -> 10.77.0.80, answers.");
    // A second search shows whether the move is real: the list must have the new address beside
    // the same MAC, and the other device as it was.
    QStringList listed;
    WhenModal<TfFindDevice>(this, [&](TfFindDevice& window) {
        // The first two columns are the address and the MAC; the rest of the row doesn't matter
        // here.
        for (int row = 0; row < window.ListView->rowCount(); ++row)
            listed.append(ListedRow(window, row).mid(0, 2).join(QLatin1Char(' ')));
        window.bCancel->click();
    });
    dovrel.BtnFindDevice->click();
    listed.sort();
    QCOMPARE(listed, QStringList({stays.ip + " " + stays.mac, "10.77.0.80 " + moved.mac}));
}

void tst_ChangeIP::waitKeepsWindowPainted()
{
    REQUIRE_ISOLATED_NETWORK();
    m_bed = std::make_unique<TDeviceBed>();
    TSimDevice restarting;
    restarting.ipSetupRestartMs = 2500;
    QVERIFY(m_bed->start({restarting}));
    const TSimDevice device = m_bed->device(0);
    const QString newIP = QStringLiteral("10.77.0.60");
    m_dialogs->ExpectBox(TKind::Information);
    QStringList seen;
    int repaints = 0;
    WhenModal<TfChangeIP>(this, [&](TfChangeIP& window) {
        auto* watch = new QTimer(this);
        connect(watch, &QTimer::timeout, this, [&] {
            // The free-address test before: the window is painted, and keeps its controls.
            if (window.lTesting->isVisible()) {
                seen.append(QStringLiteral("testing|%1").arg(window.bSetIP->isEnabled()));
                window.repaint();
                return;
            }
            if (!window.lWaiting->isVisible())
                return;
            const QCursor* cursor = QApplication::overrideCursor();
            // The seconds left are counted down beside the text.
            seen.append(QStringLiteral("%1 ...|%2|%3|%4")
                            .arg(window.lWaiting->text().section(QStringLiteral(" ... "), 0, 0))
                            .arg(cursor && cursor->shape() == Qt::WaitCursor)
                            .arg(window.bSetIP->isEnabled())
                            .arg(window.eNewIP->isReadOnly()));
            window.repaint();
            ++repaints;
            // Neither Enter nor leaving the field may bring a second command.
            window.eNewIP->setFocus();
            QTest::keyClick(window.eNewIP, Qt::Key_Return);
            window.bCancel->setFocus();
        });
        watch->start(200);
        connect(&window, &TfChangeIP::ChangeDone, watch, &QTimer::stop);
        window.eNewIP->setText(newIP);
        window.bSetIP->click();
    });
    QString ip = device.ip;
    int result = 0;

    ChangeDeviceIP(ip, device.mac, result, nullptr);

    QCOMPARE(result, 1);
    QVERIFY2(repaints >= 3, qPrintable(QString::number(repaints)));
    seen.removeDuplicates();
    QCOMPARE(seen, QStringList({"testing|1", "Waiting for the device at 10.77.0.60 ...|1|0|1"}));
    QVERIFY(!QApplication::overrideCursor());
    CompareChangedBox(m_dialogs->Shown().first().Text, AnswersAt(newIP));
    QCOMPARE(m_bed->ipSetupLog(), QStringList{IPSetupHead + "00020A4D003C " + device.ip});
}

void tst_ChangeIP::deviceKeepsOldAddress_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addRow("the whole wait, then the likeliest reason") << false;
    QTest::addRow("Escape ends the wait; the window closes with OK all the same") << true;
}

void tst_ChangeIP::deviceKeepsOldAddress()
{
    QFETCH(bool, cancel);
    REQUIRE_ISOLATED_NETWORK();
    m_bed = std::make_unique<TDeviceBed>();
    TSimDevice stays;
    stays.ignoresIpSetup = true;
    QVERIFY(m_bed->start({stays}));
    const TSimDevice device = m_bed->device(0);
    m_dialogs->ExpectBox(TKind::Warning);
    QList<int> left;
    WhenModal<TfChangeIP>(this, [&](TfChangeIP& window) {
        auto* count = new QTimer(this);
        connect(count, &QTimer::timeout, this, [&window, &left] {
            const QRegularExpressionMatch seconds =
                QRegularExpression(QStringLiteral(" \\.\\.\\. (\\d+) s left$"))
                    .match(window.lWaiting->text());
            if (window.lWaiting->isVisible() && seconds.hasMatch() &&
                (left.isEmpty() || left.last() != seconds.captured(1).toInt()))
                left.append(seconds.captured(1).toInt());
        });
        count->start(100);
        if (cancel) {
            auto* escape = new QTimer(this);
            connect(escape, &QTimer::timeout, this, [&window, escape] {
                if (!window.lWaiting->isVisible())
                    return;
                escape->stop();
                QTest::keyClick(&window, Qt::Key_Escape);
            });
            escape->start(500);
        }
        window.eNewIP->setText(QStringLiteral("10.77.0.61"));
        window.bSetIP->click();
    });
    QString ip = device.ip;
    int result = 0;

    ChangeDeviceIP(ip, device.mac, result, nullptr);

    QCOMPARE(result, 1);
    QCOMPARE(ip, QStringLiteral("10.77.0.61"));
    // A warning that claims no change: the command went out, and what the wait found.
    const QString answer =
        cancel ? QRegularExpression::escape("The command was sent, but the wait for the device at "
                                            "10.77.0.61 was cancelled after ") +
                     "\\d+(\\.\\d)? m?s" +
                     QRegularExpression::escape(
                         ", so it is not known whether the device answers there.")
               : QRegularExpression::escape(
                     "The command was sent, but the device did not answer at 10.77.0.61 within "
                     "15 s.\nIt still answers at " +
                     device.ip + ", so it did not take the new address. The command was sent 6 " +
                     "times, as the device still answered at " + device.ip + ".");
    const QString text = m_dialogs->Shown().first().Text;
    QVERIFY2(text.contains(QRegularExpression("^" + answer + "$")), qPrintable(text));
    // Sent again while the device answered where it was, until the wait was over.
    const int sent = cancel ? 1 : 1 + CommandResends;
    QTRY_COMPARE(m_bed->ipSetupLog(), QStringList(sent, IPSetupHead + "00020A4D003D " + device.ip));
    // The wait counted its seconds down from the whole 15, through to its last ones.
    QStringList counts;
    for (const int seconds : left)
        counts.append(QString::number(seconds));
    const QString counted = counts.join(',');
    QVERIFY2(!left.isEmpty() && left.first() == 15, qPrintable(counted));
    QVERIFY2(std::is_sorted(left.crbegin(), left.crend()), qPrintable(counted));
    if (!cancel)
        QVERIFY2(left.last() <= 2, qPrintable(counted));
}

void tst_ChangeIP::refusedAddressSendsNothing_data()
{
    QTest::addColumn<QString>("newIP");
    QTest::addColumn<bool>("arp");
    QTest::addColumn<QString>("reason"); // {link} stands for the client's adapter
    QTest::addRow("the subnet's network address")
        << "10.77.0.0" << false << "10.77.0.0 is the network address of 10.77.0.0/16 on {link}";
    QTest::addRow("the subnet's broadcast address")
        << "10.77.255.255" << false
        << "10.77.255.255 is the broadcast address of 10.77.0.0/16 on {link}";
    QTest::addRow("the subnet's broadcast address by the ARP way")
        << "10.77.255.255" << true
        << "10.77.255.255 is the broadcast address of 10.77.0.0/16 on {link}";
    // The reason names the address without its leading zeros, so it was recognised by its value
    // and not by its text.
    QTest::addRow("this computer's address, spelt with leading zeros")
        << "10.77.000.001" << false << "10.77.0.1 is an address of this computer";
    QTest::addRow("0.0.0.0") << "0.0.0.0" << false
                             << "0.0.0.0 is a \"this network\" address (0.0.0.0/8)";
    QTest::addRow("a multicast address")
        << "239.255.255.250" << false << "239.255.255.250 is a multicast address (224.0.0.0/4)";
}

// No echo, no command, no neighbour entry: the error box comes before anything is sent.
void tst_ChangeIP::refusedAddressSendsNothing()
{
    QFETCH(QString, newIP);
    QFETCH(bool, arp);
    QFETCH(QString, reason);
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY2(StartBed(1), qPrintable(m_bed->error()));
    const QString link = m_bed->clientNamespace().chopped(1);
    m_dialogs->ExpectBox(TKind::Error);
    TfChangeIP window;
    window.chManualSelect->setChecked(true);
    window.eMAC->setText(m_bed->device(0).mac);
    window.eNewIP->setText(newIP);
    window.chARPCheck->setChecked(arp);
    window.show();
    QSignalSpy done(&window, &TfChangeIP::ChangeDone);

    window.bSetIP->click();

    QVERIFY(done.wait());
    QCOMPARE(m_dialogs->Shown().first().Text,
             QString(reason).replace("{link}", link) + ": no device can take it.");
    QVERIFY(window.isVisible());
    QCOMPARE(window.eNewIP->text(), newIP);
    QVERIFY(window.bSetIP->isEnabled());
    QVERIFY(!Run({"ip", "-4", "neigh", "show"}).contains(QLatin1String("lladdr")));
    QTest::keyClick(&window, Qt::Key_Escape);
    QCOMPARE(window.result(), 2);
    // A command that follows is the first the device hears.
    m_dialogs->ExpectBox(TKind::Information);
    TfChangeIP next;
    next.eMAC->setText(m_bed->device(0).mac);
    next.eOldIP->setText(m_bed->device(0).ip);
    next.eNewIP->setText(m_bed->device(0).ip);
    next.show();
    QSignalSpy nextDone(&next, &TfChangeIP::ChangeDone);
    next.bSetIP->click();
    QVERIFY(nextDone.wait());
    QTRY_COMPARE(m_bed->ipSetupLog(),
                 QStringList{IPSetupHead + "00020A4D0002 " + m_bed->device(0).ip});
}

// A second adapter of the client on a segment of its own shows in the question.
void tst_ChangeIP::outsideAddressAsksFirst()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY2(StartBed(1), qPrintable(m_bed->error()));
    const QString link = m_bed->clientNamespace().chopped(1);
    // With the added letter the new link's name differs from the first adapter's. Its peer's name,
    // one letter longer, is just as long as the namespace name.
    const QString second = m_bed->clientNamespace().chopped(2) + QStringLiteral("x");
    const QString client = m_bed->clientNamespace();
    // The link pair is made first, as the other commands name its ends. The far end is brought up
    // too, for a link whose peer is down has no carrier. Each command must stay silent; its output
    // would be the error message.
    for (const QStringList& command :
         {QStringList{"link", "add", second, "type", "veth", "peer", "name", second + "p"},
          QStringList{"link", "set", second + "p", "up"},
          QStringList{"addr", "add", "10.88.0.1/24", "dev", second},
          QStringList{"link", "set", second, "up"}})
        QCOMPARE(Run(QStringList{"ip", "-n", client} + command), QString());
    const TSimDevice device = m_bed->device(0);
    const QString outside = QStringLiteral("10.99.0.5");
    // Runs the whole change once and gives the modal result. It is used twice, so the two runs
    // differ in nothing but the answer to the question.
    const auto change = [&] {
        WhenModal<TfChangeIP>(this, [&](TfChangeIP& window) {
            window.eNewIP->setText(outside);
            window.bSetIP->click();
        });
        QString ip = device.ip;
        int result = 0;
        ChangeDeviceIP(ip, device.mac, result, nullptr);
        return result;
    };
    // No closes the window with OK, without a command and without a further box.
    m_dialogs->ExpectQuestion(false);

    QCOMPARE(change(), 1);

    QCOMPARE(m_dialogs->Shown().size(), 1);
    QCOMPARE(m_dialogs->Shown().first().Caption, QStringLiteral("Warning"));
    QCOMPARE(m_dialogs->Shown().first().Text,
             "10.99.0.5 lies outside every network of this computer (10.77.0.1/16 on " + link +
                 ", 10.88.0.1/24 on " + second +
                 "). After the change this computer cannot reach the device at that address. Do "
                 "you really want to use this address?");
    // Yes goes on; the device, whose default route leads onto the bridge, still answers there.
    m_dialogs->ExpectQuestion(true);
    m_dialogs->ExpectBox(TKind::Information);

    QCOMPARE(change(), 1);

    // The list of shown boxes runs on over both changes: the two questions are at 0 and 1, and the
    // result is at 2.
    CompareChangedBox(m_dialogs->Shown().at(2).Text, AnswersAt(outside));
    QCOMPARE(m_bed->ipSetupLog(), QStringList{IPSetupHead + "00020A630005 " + device.ip});
}

// These tests need widgets, focus and modal windows, so a full GUI application runs them.
QTEST_MAIN(tst_ChangeIP)
#include "tst_changeip.moc"
