#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

// While device searches run: once they have lasted half a second, a small window over the given
// one says what is searched and offers Cancel. Meanwhile the operator's input reaches that window
// alone, as it would reach no window while the search held the thread.
class TSearchProgress : public QObject
{
public:
    TSearchProgress(QWidget* over, const QString& text);
    ~TSearchProgress() override;

    bool Cancelled() const { return m_cancelled; }
    // Asked on the search's thread.
    std::function<bool()> StopRequest() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::atomic_bool m_cancelled{false};
    std::unique_ptr<QProgressDialog> m_dialog;
    QTimer m_delay;
};
