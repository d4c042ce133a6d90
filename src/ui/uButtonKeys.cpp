/*
 * Lets Enter and Return click the focused push button through one event filter, shared by the
 * window's buttons and owned by the window.
 */
#include "ui/uButtonKeys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>

namespace {

class TEnterPresses : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        auto* button = qobject_cast<QPushButton*>(watched);
        // Repeats from a held key do not click again, and combinations such as Ctrl+Enter pass
        // through. The keypad's Enter carries KeypadModifier, hence the mask.
        if (!enter || !button || key->isAutoRepeat() ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !button->isEnabled())
            return false;
        button->click();
        return true;
    }
};

} // namespace

void PressFocusedButtonOnEnter(QWidget& window)
{
    auto* presses = new TEnterPresses(&window);
    for (QPushButton* button : window.findChildren<QPushButton*>())
        button->installEventFilter(presses);
}
