#pragma once

#include <QList>
#include <QListView>
#include <QPushButton>
#include <QToolButton>

namespace tarvio {

// A 56-pixel button floating over a page's bottom-right corner, in the theme's highlight colour
// with the Material glyph `icon` and no label (both follow a theme switch); the page places it with placeFloatingButtons.
class FloatingActionButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr int kSide = 56;
    static constexpr int kMargin = 16;
    // The room a list under the button leaves below its last row, so that row can be scrolled
    // out from under the button.
    static constexpr int kRoom = kSide + 2 * kMargin;

    enum class Shape { Rounded, Circle };

    FloatingActionButton(const QString &name, char32_t icon, QWidget *page, Shape shape = Shape::Rounded);

protected:
    void changeEvent(QEvent *event) override;

private:
    void paintGlyph();

    char32_t m_glyph;
    int m_radius;
};

// The extended form: the glyph and a label on a 56-pixel high button in the highlight colour,
// which keeps itself 16 pixels from its parent's bottom-right corner, above the parent's content.
class ExtendedFloatingButton : public QPushButton {
    Q_OBJECT
public:
    ExtendedFloatingButton(const QString &name, char32_t icon, const QString &label, QWidget *parent);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
};

// A list that floating buttons cover at its bottom-right: it keeps room under its last row (kRoom
// high), so that row and its buttons can be scrolled out from under them.
class ListUnderFloatingButtons : public QListView {
    Q_OBJECT
public:
    explicit ListUnderFloatingButtons(QWidget *parent = nullptr);
};

// Puts `fromCorner` over `page`: the first in the bottom-right corner, each next one beside it
// (Horizontal) or above it (Vertical), 16 pixels apart, all above the page's content. Called
// again whenever the page is resized.
void placeFloatingButtons(QWidget *page, const QList<QToolButton *> &fromCorner, Qt::Orientation orientation);

} // namespace tarvio
