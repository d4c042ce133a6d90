#include "ui/uXIPChange.h"

#include "device/uAdapterPorts.h"
#include "device/uAdapters.h"
#include "ipassign/uAddressChange.h"
#include "ipassign/uAddressCheck.h"
#include "ipassign/uAddressVerify.h"
#include "ipassign/uIPSetup.h"
#include "ui/uDialogs.h"
#include "util/uErrors.h"
#include "util/uMiscUtils.h"
#include "util/uWaits.h"

#include <QApplication>
#include <QScopeGuard>
#include <QStyle>

namespace {

const QString ByMACHint = QStringLiteral(
    "Device can be found by its MAC address. MAC address of every device is printed on label "
    "attached to the device. In the next dialog enter the MAC address of device, new IP address "
    "suitable for your network and click \"Set IP\".");

} // namespace

TfChangeIP::TfChangeIP(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    bSetIP->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    bCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    // The label's place stays taken while it is hidden, so the window keeps its width when the
    // free-address test shows it.
    QSizePolicy testingPolicy = lTesting->sizePolicy();
    testingPolicy.setRetainSizeWhenHidden(true);
    lTesting->setSizePolicy(testingPolicy);
    ConnectHandlers();
    FormCreate();
}

TfChangeIP::~TfChangeIP()
{
    FormDestroy();
}

void TfChangeIP::ConnectHandlers()
{
    connect(chManualSelect, &QCheckBox::toggled, this, &TfChangeIP::chManualSelectClick);
    connect(bSetIP, &QPushButton::clicked, this, &TfChangeIP::bSetIPClick);
    connect(bCancel, &QPushButton::clicked, this, &TfChangeIP::reject);
    // A corrected address enables "&Set IP" at once; an unfinished one leaves it as it is, so
    // the button never greys out without the check's message.
    connect(eNewIP, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (IsValidIP(text))
            bSetIP->setEnabled(true);
    });
    // Leaving the field counts only when the focus goes to another control of this window, so
    // Enter in the field and the error box of the check itself do not count.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (old == eNewIP && now && now->window() == this)
            eNewIPExit();
    });
}

void TfChangeIP::FormCreate()
{
    XPortClient = std::make_unique<TAdapterPorts>();
}

void TfChangeIP::FormDestroy()
{
    XPortClient.reset();
}

void TfChangeIP::reject()
{
    if (m_answerWait) {
        m_answerWait->Stop();
        return;
    }
    done(ResultCancel);
}

void TfChangeIP::chManualSelectClick()
{
    const bool manual = chManualSelect->isChecked();
    eMAC->setEnabled(manual);
    chARPCheck->setEnabled(manual);
}

void TfChangeIP::eNewIPExit()
{
    // While the device is awaited the command has gone out, and "&Set IP" stays off. A field left
    // empty holds nothing to check yet; "&Set IP" still checks it.
    if (m_answerWait || eNewIP->text().isEmpty())
        return;
    bSetIP->setEnabled(CheckIP(*eNewIP));
}

bool TfChangeIP::CheckIP(QLineEdit& edit)
{
    if (IsValidIP(edit.text()))
        return true;
    edit.clear();
    Dialogs().Error(QStringLiteral("Invalid IP address!"));
    return false;
}

bool TfChangeIP::TestIPExist(const QString& oldIP, const QString& newIP)
{
    if (!NewAddressAnswers(oldIP, newIP))
        return true;
    const QString ip = DottedDecimalIP(newIP);
    return Dialogs().Question(QStringLiteral("Warning"),
                              AddressInUseQuestion(ip, MACAnsweringAt(ip)));
}

void TfChangeIP::bSetIPClick()
{
    if (!CheckIP(*eNewIP))
        return;
    // A text that is no MAC would put stray bytes into the command or the ARP table.
    const std::optional<QByteArray> mac = ParseMAC(eMAC->text());
    if (!mac) {
        Dialogs().Error(QStringLiteral("Invalid MAC address!"));
        return;
    }
    const TAddressCheck check = CheckNewAddress(eNewIP->text(), CurrentHostNetworks());
    if (check.Verdict == TAddressCheck::Refused) {
        Dialogs().Error(check.Text);
        return;
    }
    // "No" closes the window as the free-address question does.
    if (check.Verdict == TAddressCheck::OutsideNetworks &&
        !Dialogs().Question(QStringLiteral("Warning"), check.Text)) {
        done(ResultOK);
        return;
    }
    if (chARPCheck->isEnabled() && chARPCheck->isChecked()) {
        AssignByArp(*mac);
        return;
    }
    ChangeXPortIP(*mac, eNewIP->text());
    done(ResultOK);
}

void TfChangeIP::ChangeXPortIP(const QByteArray& mac, const QString& newIP)
{
    lTesting->show();
    // The test blocks the window for seconds; the label must be on screen meanwhile.
    lTesting->repaint();
    const auto hideTesting = qScopeGuard([this] { lTesting->hide(); });
    if (!TestIPExist(eOldIP->text(), newIP))
        return;
    lTesting->hide();
    // The adapters of the moment of sending, since the window may have been open a while.
    XPortClient->SetAdapters(SearchAdapters());
    BroadcastIPSetup(*XPortClient, mac, newIP);
    ReportChange(AddressChangedText, false, DottedDecimalIP(newIP), mac);
}

void TfChangeIP::ReportChange(const QString& doneText, bool answeredIsWarning, const QString& ip,
                              const QByteArray& mac)
{
    const QDateTime started = QDateTime::currentDateTime();
    const TStopWatch watch;
    const TDeviceAnswer answer = AwaitDevice(ip, mac);
    Remember(ip, mac, started, watch.ElapsedSeconds(), answer.Answered,
             DeviceAnswerText(ip, mac, answer));
    const QString text = ChangeReportText(doneText, ip, mac, answer);
    if (answer.Answered)
        Moved = TAddressMove{
            mac, eOldIP->text().isEmpty() ? QString() : DottedDecimalIP(eOldIP->text()), ip};
    if (answer.Answered && !answeredIsWarning)
        Dialogs().Information(text);
    else
        Dialogs().Warning(text);
}

void TfChangeIP::AssignByArp(const QByteArray& mac)
{
    try {
        const QString ip = DottedDecimalIP(eNewIP->text());
        AssignByArpTable(ip, mac);
        ReportChange(ArpAssignedText, true, ip, mac);
    } catch (const EDovrelError& error) {
        Remember(eNewIP->text(), mac, QDateTime::currentDateTime(), 0, false,
                 ArpFailedText + error.text());
        Dialogs().Error(ArpFailedText + error.text());
    }
    // The window closes with OK either way.
    done(ResultOK);
}

TDeviceAnswer TfChangeIP::AwaitDevice(const QString& ip, const QByteArray& mac)
{
    lWaiting->setText(WaitingText(ip));
    lWaiting->show();
    // One command at a time, and nothing left to edit that would not be used.
    bSetIP->setEnabled(false);
    eNewIP->setReadOnly(true);
    eMAC->setReadOnly(true);
    chARPCheck->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TDeviceAnswerWait wait;
    m_answerWait = &wait;
    const auto restore = qScopeGuard([this] {
        m_answerWait = nullptr;
        QApplication::restoreOverrideCursor();
        lWaiting->hide();
    });
    return wait.Run(ip, mac);
}

void TfChangeIP::Remember(const QString& ip, const QByteArray& mac, const QDateTime& started,
                          double seconds, bool ok, const QString& message)
{
    if (!History)
        return;
    TOperationRecord record;
    record.IP = ip;
    record.MAC = MACText(mac, QLatin1Char('-'));
    record.Operation = QStringLiteral("set-ip");
    record.Started = started;
    record.Seconds = seconds;
    record.Outcome = ok ? Outcome::Ok : Outcome::Failed;
    record.Message = QString(message).replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed();
    // The window has no memo: a history that cannot be written goes unmentioned here.
    History->Append(record);
}

void ChangeIPByMAC(QString& ip, QString& mac, int& modalResult, QWidget* parent,
                   std::optional<TAddressMove>* moved, THistory* history)
{
    Dialogs().Information(ByMACHint);
    const auto changeIP = std::make_unique<TfChangeIP>(parent);
    changeIP->History = history;
    if (!mac.isEmpty())
        changeIP->eMAC->setText(mac);
    changeIP->eOldIP->clear();
    changeIP->chManualSelect->setChecked(true);
    changeIP->chManualSelect->hide();
    changeIP->eOldIP->hide();
    changeIP->lIPold->hide();
    modalResult = changeIP->exec();
    if (modalResult == TfChangeIP::ResultOK) {
        ip = changeIP->eNewIP->text();
        mac = changeIP->eMAC->text();
    }
    if (moved)
        *moved = changeIP->Moved;
}

void ChangeDeviceIP(QString& ip, QString mac, int& modalResult, QWidget* parent,
                    std::optional<TAddressMove>* moved, THistory* history)
{
    const auto changeIP = std::make_unique<TfChangeIP>(parent);
    changeIP->History = history;
    changeIP->eMAC->setText(mac);
    changeIP->eMAC->setReadOnly(true);
    changeIP->eOldIP->setText(ip);
    changeIP->eOldIP->setReadOnly(true);
    changeIP->eNewIP->setText(ip);
    changeIP->eOldIP->show();
    changeIP->chManualSelect->hide();
    changeIP->chARPCheck->hide();
    modalResult = changeIP->exec();
    if (modalResult == TfChangeIP::ResultOK)
        ip = changeIP->eNewIP->text();
    if (moved)
        *moved = changeIP->Moved;
}
