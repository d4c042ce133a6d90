#include "ui/uXIPChange.h"

#include "device/uAdapterPorts.h"
#include "ipassign/uAddressChange.h"
#include "ipassign/uAddressVerify.h"
#include "ipassign/uIPSetup.h"
#include "ui/uApplication.h"
#include "ui/uDialogs.h"
#include "ui/uFormStyle.h"
#include "util/uMiscUtils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStyle>

namespace {

// Often enough that the count never shows a second late.
const int CountdownTickMs = 200;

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
    FitCaption(*this, *Panel1);
    ConnectHandlers();
    FormCreate();
}

TfChangeIP::~TfChangeIP()
{
    // A change still running lets go of a question not yet asked and ends before its ports go.
    QCoreApplication::removePostedEvents(&m_reportContext);
    m_runner.StopAndWait();
    FormDestroy();
}

void TfChangeIP::ConnectHandlers()
{
    connect(chManualSelect, &QCheckBox::toggled, this, &TfChangeIP::chManualSelectClick);
    connect(bSetIP, &QPushButton::clicked, this, ReportingErrors(this, &TfChangeIP::bSetIPClick));
    connect(bCancel, &QPushButton::clicked, this, &TfChangeIP::reject);
    // A corrected address enables "&Set IP" at once; an unfinished one leaves it as it is, so
    // the button never greys out without the check's message.
    connect(eNewIP, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_waiting && IsValidIP(text))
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
    // Once the command has gone out only the wait for the device can end; before it, the change
    // runs to its end.
    if (m_job) {
        if (m_waiting)
            m_job->StopWaiting();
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
    // While a change runs, its address is taken and "&Set IP" keeps its state. A field left empty
    // holds nothing to check yet; "&Set IP" still checks it.
    if (m_job || eNewIP->text().isEmpty())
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

void TfChangeIP::bSetIPClick()
{
    // One change at a time.
    if (m_job)
        return;
    // The fields are checked as they stand, the MAC above the new address. A text that is no MAC
    // would put stray bytes into the command or the ARP table.
    const std::optional<QByteArray> mac = ParseMAC(eMAC->text());
    if (!mac) {
        Dialogs().Error(QStringLiteral("Invalid MAC address!\n") + MACFormsText);
        return;
    }
    if (!CheckIP(*eNewIP))
        return;
    ChangeXPortIP(*mac, eNewIP->text(), chARPCheck->isEnabled() && chARPCheck->isChecked());
}

void TfChangeIP::ChangeXPortIP(const QByteArray& mac, const QString& newIP, bool byArp)
{
    TAddressChangeRequest request;
    request.MAC = mac;
    request.OldIP = eOldIP->text();
    request.AnswersBroadcast = AnswersBroadcast;
    request.NewIP = newIP;
    request.ByArp = byArp;
    const auto job = std::make_shared<TAddressChangeJob>(
        *XPortClient, OnThreadOf(&m_reportContext, ChangeReport()));
    m_job = job;
    m_runner.Submit({[this, job, request] {
                         const TAddressChangeResult result = job->Run(request);
                         QMetaObject::invokeMethod(
                             this,
                             [this, result, byArp = request.ByArp] { ChangeEnded(result, byArp); },
                             Qt::QueuedConnection);
                     },
                     {},
                     [job] { job->StopWaiting(); }});
}

void TfChangeIP::ChangeEnded(const TAddressChangeResult& result, bool byArp)
{
    m_job.reset();
    if (ShowResult(result, byArp))
        done(ResultOK);
    emit ChangeDone();
}

bool TfChangeIP::ShowResult(const TAddressChangeResult& result, bool byArp)
{
    // The window has no memo: a history that cannot be written goes unmentioned here.
    if (History)
        History->Append(result.Record);
    switch (result.End) {
    case TAddressChangeResult::Refused:
    case TAddressChangeResult::BehindRouter:
    case TAddressChangeResult::Error:
        Dialogs().Error(result.Text);
        return false;
    case TAddressChangeResult::Declined:
    case TAddressChangeResult::NotStarted:
        break;
    case TAddressChangeResult::ArpFailed:
        Dialogs().Error(result.Text);
        break;
    case TAddressChangeResult::Sent:
        if (result.Answer->Answered) {
            Moved = TAddressMove{
                result.MAC, eOldIP->text().isEmpty() ? QString() : DottedDecimalIP(eOldIP->text()),
                result.IP};
        }
        if (result.Answer->Answered && !byArp)
            Dialogs().Information(result.ReportText());
        else
            Dialogs().Warning(result.ReportText());
        break;
    }
    // "No" to a question closes the window as a change does.
    return true;
}

TAddressChangeReport TfChangeIP::ChangeReport()
{
    TAddressChangeReport report;
    report.Confirm = [](const QString& question) {
        return Dialogs().Question(QStringLiteral("Warning"), question);
    };
    report.Testing = [this](bool running) { lTesting->setVisible(running); };
    report.Sent = [](const QStringList&) {};
    report.Waiting = [this](bool waiting, const QString& ip) { ShowWaiting(waiting, ip); };
    return report;
}

void TfChangeIP::ShowWaiting(bool waiting, const QString& ip)
{
    m_waiting = waiting;
    if (!waiting) {
        m_countdown.stop();
        QApplication::restoreOverrideCursor();
        lWaiting->hide();
        return;
    }
    // The seconds left of the wait, counted down while it lasts.
    QElapsedTimer started;
    started.start();
    const auto count = [this, ip, started] {
        lWaiting->setText(WaitingCountdownText(ip, DeviceAnswerLimitMs - started.elapsed()));
    };
    m_countdown.disconnect();
    connect(&m_countdown, &QTimer::timeout, this, count);
    count();
    m_countdown.start(CountdownTickMs);
    lWaiting->show();
    // One command at a time, and nothing left to edit that would not be used.
    bSetIP->setEnabled(false);
    eNewIP->setReadOnly(true);
    eMAC->setReadOnly(true);
    chARPCheck->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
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
                    std::optional<TAddressMove>* moved, THistory* history, bool answersBroadcast)
{
    const auto changeIP = std::make_unique<TfChangeIP>(parent);
    changeIP->History = history;
    changeIP->AnswersBroadcast = answersBroadcast;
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
