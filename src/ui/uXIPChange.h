#pragma once

#include "ipassign/uAddressVerify.h"
#include "settings/uHistory.h"
#include "ui_uXIPChange.h"

#include <QByteArray>
#include <QDialog>

#include <memory>
#include <optional>

class TAdapterPorts;
class TDeviceAnswerWait;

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
    // Where the changes sent go, when set.
    THistory* History = nullptr;
    // Set when the device answered at its new address.
    std::optional<TAddressMove> Moved;

    void FormCreate();
    void FormDestroy();
    void chManualSelectClick();
    void eNewIPExit();
    void bSetIPClick();
    void ChangeXPortIP(const QByteArray& mac, const QString& newIP);
    // True when newIP may be given to the device: the same text as oldIP, nobody answers at it,
    // or the operator wants it all the same.
    bool TestIPExist(const QString& oldIP, const QString& newIP);
    // Empties the field and tells the operator when its text is no address.
    bool CheckIP(QLineEdit& edit);

    // Esc and the cancel button end with 2; while the window waits for the device they end the
    // wait instead, since the command has gone out.
    void reject() override;

private:
    void ConnectHandlers();
    void AssignByArp(const QByteArray& mac);
    // Whether the device answers at ip, waited for with the window painted.
    TDeviceAnswer AwaitDevice(const QString& ip, const QByteArray& mac);
    // Tells the operator how the change ended, in a box of that kind when the device answered
    // and in a warning otherwise; doneText is what the change did. The change goes into the
    // history with what the wait saw.
    void ReportChange(const QString& doneText, bool answeredIsWarning, const QString& ip,
                      const QByteArray& mac);
    void Remember(const QString& ip, const QByteArray& mac, const QDateTime& started,
                  double seconds, bool ok, const QString& message);

    TDeviceAnswerWait* m_answerWait = nullptr;
};

// For a device known only by its MAC: the hint, then the window in manual-MAC mode. After OK, ip
// and mac hold the new address and MAC fields. moved, when given, gets the device's move when it
// answered at its new address; the change goes into history, when given.
void ChangeIPByMAC(QString& ip, QString& mac, int& modalResult, QWidget* parent,
                   std::optional<TAddressMove>* moved = nullptr, THistory* history = nullptr);
// For the device chosen in the list: the window with its MAC and address. After OK, ip holds the
// new address field; moved and history as for ChangeIPByMAC.
void ChangeDeviceIP(QString& ip, QString mac, int& modalResult, QWidget* parent,
                    std::optional<TAddressMove>* moved = nullptr, THistory* history = nullptr);
