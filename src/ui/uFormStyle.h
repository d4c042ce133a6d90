#pragma once

#include <QFontMetrics>
#include <QProxyStyle>
#include <QStyledItemDelegate>

// The group boxes of the forms as they were designed: the title stands on the frame's top line,
// which stops on either side of it, so that the controls placed just below the title lie inside
// the frame. The platform's style draws everything else.
class TGroupBoxStyle : public QProxyStyle
{
    Q_OBJECT

public:
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl subControl, const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;

    // Gives every group box of the window this look; the style lives as long as the window.
    static void Apply(QWidget& window);
};

// A label stands at the height of the field it names (its buddy): both texts on one line.
void AlignLabelsWithBuddies(QWidget& window);

// A window at least as wide as its caption needs in the title bar, beside the icon and the
// frame's buttons, so that no window manager shortens the caption; the content widget takes the
// width where a layout fixes the window's size.
void FitCaption(const QWidget& window, QWidget& content);

// The text with its lines broken between words where they would be wider than width; a word
// wider than that stands on a line of its own.
QString WrappedText(const QString& text, const QFontMetrics& metrics, int width);

// A list's tooltips wrapped at a readable width, where the platform shows a text on one line
// however long it is. The texts themselves stay as they are.
class TWrappedToolTips : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Puts it on the view; it lives as long as the view.
    static void Apply(QAbstractItemView& view);
};
