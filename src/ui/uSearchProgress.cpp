#include "ui/uSearchProgress.h"

#include <QApplication>
#include <QEvent>
#include <QProgressDialog>

#include <climits>

namespace {

// A search that ends sooner needs no sign of its own.
const int ShowAfterMs = 500;

bool IsInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

} // namespace

TSearchProgress::TSearchProgress(QWidget* over, const QString& text)
    : m_dialog(std::make_unique<QProgressDialog>(text, QStringLiteral("&Cancel"), 0, 0, over))
{
    m_dialog->setObjectName(QStringLiteral("fSearching"));
    m_dialog->setWindowTitle(QStringLiteral("Find Device"));
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    // Shown by the delay alone, not by QProgressDialog's own estimate.
    m_dialog->setMinimumDuration(INT_MAX);
    m_dialog->reset();
    m_dialog->hide();
    connect(m_dialog.get(), &QProgressDialog::canceled, this, [this] { m_cancelled = true; });
    m_delay.setSingleShot(true);
    connect(&m_delay, &QTimer::timeout, m_dialog.get(), &QWidget::show);
    m_delay.start(ShowAfterMs);
    qApp->installEventFilter(this);
}

TSearchProgress::~TSearchProgress()
{
    qApp->removeEventFilter(this);
}

std::function<bool()> TSearchProgress::StopRequest() const
{
    return [this] { return m_cancelled.load(); };
}

bool TSearchProgress::eventFilter(QObject* watched, QEvent* event)
{
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && IsInput(event->type()) && widget->window() != m_dialog.get())
        return true;
    return QObject::eventFilter(watched, event);
}
