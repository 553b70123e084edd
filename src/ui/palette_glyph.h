#pragma once

#include <QObject>
#include <QPalette>

class QAbstractButton;
class QLabel;
class QWidget;

namespace tarvio {

// A Material glyph (outlined code point) shown on a button or label in one colour of that
// widget's own palette, drawn again on every palette change: it reads like the widget's text in
// either theme and right after a switch between them. It lives as long as the widget.
class PaletteGlyph : public QObject {
    Q_OBJECT
public:
    static PaletteGlyph *onButton(QAbstractButton *button, char32_t glyph, QPalette::ColorRole role = QPalette::ButtonText,
                                  int pixelSize = 24);
    static PaletteGlyph *onLabel(QLabel *label, char32_t glyph, QPalette::ColorRole role = QPalette::WindowText,
                                 int pixelSize = 24);

    void setGlyph(char32_t glyph);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PaletteGlyph(QWidget *widget, char32_t glyph, QPalette::ColorRole role, int pixelSize);
    void paint();

    QWidget *m_widget;
    char32_t m_glyph;
    QPalette::ColorRole m_role;
    int m_pixelSize;
};

} // namespace tarvio
