#pragma once

#include <QProxyStyle>

namespace tarvio {

// Fusion, with check boxes drawn from the palette's outline and primary colours. Fusion's own box
// is filled with the base colour and outlined with a darker window colour, which vanishes on a
// dark card and shows as a black square on a light box in the dark theme.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;

    // What the box is drawn with: the outline of an empty box, and the fill of a ticked one.
    static QColor checkBoxOutline(const QPalette &palette);
    static QColor checkBoxFill(const QPalette &palette);
};

} // namespace tarvio
