#include "ui/uFormStyle.h"

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>
#include <QToolTip>
#include <qdrawutil.h>

namespace {

// Where the title starts on the frame's line, and the gap the line leaves on either side of it.
const int TitleIndent = 8;
const int TitleGap = 2;
// Characters of a tooltip's line, as many as a reader takes in at a glance.
const int ReadableLineLength = 70;

const QStyleOptionGroupBox* TitledBox(QStyle::ComplexControl control,
                                      const QStyleOptionComplex* option)
{
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    const bool titled = control == QStyle::CC_GroupBox && box && !box->text.isEmpty() &&
                        !(box->subControls & QStyle::SC_GroupBoxCheckBox);
    return titled ? box : nullptr;
}

} // namespace

QRect TGroupBoxStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                     SubControl subControl, const QWidget* widget) const
{
    const QStyleOptionGroupBox* box = TitledBox(control, option);
    if (!box || (subControl != SC_GroupBoxFrame && subControl != SC_GroupBoxLabel))
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    const QSize text = box->fontMetrics.size(Qt::TextShowMnemonic, box->text);
    if (subControl == SC_GroupBoxLabel)
        return QRect(box->rect.topLeft() + QPoint(TitleIndent, 0), text);
    return box->rect.adjusted(0, text.height() / 2, 0, 0);
}

void TGroupBoxStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                        QPainter* painter, const QWidget* widget) const
{
    const QStyleOptionGroupBox* box = TitledBox(control, option);
    if (!box) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The forms' etched line; base styles that draw the title above the frame also place
    // their frame below it, whatever rectangle they are given.
    const QRect title = subControlRect(control, box, SC_GroupBoxLabel, widget);
    painter->save();
    painter->setClipRegion(QRegion(box->rect).subtracted(title.adjusted(-TitleGap, 0, TitleGap, 0)),
                           Qt::IntersectClip);
    qDrawShadeRect(painter, subControlRect(control, box, SC_GroupBoxFrame, widget), box->palette,
                   true, 1, 0);
    painter->restore();
    drawItemText(painter, title, Qt::AlignLeft | Qt::TextShowMnemonic, box->palette,
                 box->state & State_Enabled, box->text, QPalette::WindowText);
}

void TGroupBoxStyle::Apply(QWidget& window)
{
    auto* style = new TGroupBoxStyle;
    style->setParent(&window);
    for (QGroupBox* box : window.findChildren<QGroupBox*>())
        box->setStyle(style);
}

void AlignLabelsWithBuddies(QWidget& window)
{
    // An edit centres its text in its height, a label of the forms' smaller height a little
    // higher: the label takes its field's top and height and centres its text the same way.
    for (QLabel* label : window.findChildren<QLabel*>()) {
        const QWidget* field = label->buddy();
        if (field && field->parentWidget() == label->parentWidget())
            label->setGeometry(label->x(), field->y(), label->width(), field->height());
    }
}

QString WrappedText(const QString& text, const QFontMetrics& metrics, int width)
{
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
                lines.append(line);
                line = word;
            } else {
                line = longer;
            }
        }
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

void FitCaption(const QWidget& window, QWidget& content)
{
    // The icon and up to three frame buttons, each about as wide as the bar is high.
    const int frameRoom = 4 * window.style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const QFontMetrics title(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    content.setMinimumWidth(title.horizontalAdvance(window.windowTitle()) + frameRoom);
}

bool TWrappedToolTips::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const QString text = index.data(Qt::ToolTipRole).toString();
    if (event->type() != QEvent::ToolTip || text.isEmpty())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QFontMetrics metrics(QToolTip::font());
    QToolTip::showText(event->globalPos(),
                       WrappedText(text, metrics, ReadableLineLength * metrics.averageCharWidth()),
                       view, option.rect);
    return true;
}

void TWrappedToolTips::Apply(QAbstractItemView& view)
{
    view.setItemDelegate(new TWrappedToolTips(&view));
}
