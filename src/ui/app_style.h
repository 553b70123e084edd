#pragma once

#include <QProxyStyle>

namespace tarvio {

// Fusion, with check boxes drawn from the palette's outline and primary colours. Fusion's own box
// is filled with the base colour and outlined with a darker window colour, which vanishes on a
// dark card and shows as a black square on a light box in the dark theme.
//
// Labels show their text as plain text unless they ask for rich text themselves: most show
// what somebody typed (an event's title, a street, a name), and Qt's automatic format would
// read "<b>x</b>" in such a text as markup.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();

    using QProxyStyle::polish;
    void polish(QWidget *widget) override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;

    // What the box is drawn with: the outline of an empty box, and the fill of a ticked one.
    static QColor checkBoxOutline(const QPalette &palette);
    static QColor checkBoxFill(const QPalette &palette);
};

} // namespace tarvio
