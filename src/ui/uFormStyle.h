#pragma once

#include <QProxyStyle>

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
