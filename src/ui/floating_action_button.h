#pragma once

#include <QList>
#include <QToolButton>

namespace tarvio {

// A 56-pixel button floating over a page's bottom-right corner, in the theme's highlight colour
// with the Material glyph `icon` and no label (both follow a theme switch); the page places it with placeFloatingButtons.
class FloatingActionButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr int kSide = 56;
    static constexpr int kMargin = 16;

    enum class Shape { Rounded, Circle };

    FloatingActionButton(const QString &name, char32_t icon, QWidget *page, Shape shape = Shape::Rounded);

protected:
    void changeEvent(QEvent *event) override;

private:
    void paintGlyph();

    char32_t m_glyph;
    int m_radius;
};

// Puts `fromCorner` over `page`: the first in the bottom-right corner, each next one beside it
// (Horizontal) or above it (Vertical), 16 pixels apart, all above the page's content. Called
// again whenever the page is resized.
void placeFloatingButtons(QWidget *page, const QList<QToolButton *> &fromCorner, Qt::Orientation orientation);

} // namespace tarvio
