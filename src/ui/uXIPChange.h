#pragma once

#include "ipassign/uAddressVerify.h"
#include "settings/uHistory.h"
#include "ui_uXIPChange.h"
#include "util/uJobRunner.h"

#include <QByteArray>
#include <QDialog>
#include <QTimer>

#include <memory>
#include <optional>

class TAdapterPorts;
class TAddressChangeJob;
struct TAddressChangeReport;
struct TAddressChangeResult;

// Gives a device a new address: by the IP-SETUP broadcast after the free-address test, or, for a
// device typed in by its MAC, through the host's ARP table. Closes with 1 (OK) or 2 (Cancel).
class TfChangeIP : public QDialog, public Ui::TfChangeIP
{
    Q_OBJECT

public:
    enum TResult
    {
        ResultOK = 1,
        ResultCancel = 2
    };

    explicit TfChangeIP(QWidget* parent = nullptr);
    ~TfChangeIP() override;

    std::unique_ptr<TAdapterPorts> XPortClient;
    // Set when the device answered at its new address.
    std::optional<TAddressMove> Moved;
    // Where the changes go, when set.
    THistory* History = nullptr;
    // The device of the old address answered the discovery broadcast there.
    bool AnswersBroadcast = false;

    void FormCreate();
    void FormDestroy();
    void chManualSelectClick();
    void eNewIPExit();
    void bSetIPClick();
    // Starts the change by the IP-SETUP broadcast, or through the host's ARP table, on the
    // window's runner; ChangeDone follows its box.
    void ChangeXPortIP(const QByteArray& mac, const QString& newIP, bool byArp);
    // The operator answers the change's questions, and watches its tests and waits here.
    TAddressChangeReport ChangeReport();
    // Empties the field and tells the operator when its text is no address.
    bool CheckIP(QLineEdit& edit);

    // Esc and the cancel button end with 2; while the window waits for the device they end the
    // wait instead, since the command has gone out.
    void reject() override;

signals:
    // A change has ended and its box been shown; the window has closed unless it was refused.
    void ChangeDone();

private:
    void ChangeEnded(const TAddressChangeResult& result, bool byArp);
    // The box that tells how the change went: of that kind when the device answered, a warning
    // otherwise. False when the change was refused and the window stays open.
    bool ShowResult(const TAddressChangeResult& result, bool byArp);
    void ConnectHandlers();
    // While the device is awaited: the label shows, and nothing is left to edit or press.
    void ShowWaiting(bool waiting, const QString& ip);

    // The running change, and whether it waits for the device.
    std::shared_ptr<TAddressChangeJob> m_job;
    bool m_waiting = false;
    QTimer m_countdown;
    // The change runs there, so that the window stays painted and can end the wait.
    TJobRunner m_runner{1};
    // Where the change's report reaches this thread.
    QObject m_reportContext;
};

// For a device known only by its MAC: the hint, then the window in manual-MAC mode. After OK, ip
// and mac hold the new address and MAC fields. moved, when given, gets the device's move when it
// answered at its new address.
void ChangeIPByMAC(QString& ip, QString& mac, int& modalResult, QWidget* parent,
                   std::optional<TAddressMove>* moved = nullptr, THistory* history = nullptr);
// For the device chosen in the list: the window with its MAC and address. After OK, ip holds the
// new address field; moved as for ChangeIPByMAC. The change goes into history, when given.
// answersBroadcast: the device was found by the broadcast, not by its address.
void ChangeDeviceIP(QString& ip, QString mac, int& modalResult, QWidget* parent,
                    std::optional<TAddressMove>* moved = nullptr, THistory* history = nullptr,
                    bool answersBroadcast = false);
