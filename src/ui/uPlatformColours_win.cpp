#include "ui/uPlatformColours.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QWidget>

#include <windows.h>

namespace {

// The style sets the tip's palette when it polishes it, just before it first shows: the colour
// is put back each time the tip shows.
class TToolTipColours : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->inherits("QTipLabel")) {
            auto* tip = static_cast<QWidget*>(watched);
            const DWORD colour = ::GetSysColor(COLOR_INFOTEXT);
            QPalette palette = tip->palette();
            palette.setColor(QPalette::All, QPalette::ToolTipText,
                             QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)));
            tip->setPalette(palette);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void UsePlatformToolTipColours(QApplication& application)
{
    application.installEventFilter(new TToolTipColours(&application));
}
