#pragma once

#include <QString>

class QColor;
class QMargins;
class QFont;
class QFrame;
class QLabel;
class QScrollArea;
class QTabBar;
class QVBoxLayout;
class QWidget;

namespace tarvio {

// The body of most pages: a vertically scrolling area holding, centred, one
// card at most 900 pixels wide with 16 pixels of margin outside and in.
struct PageCard {
    QScrollArea *scroll;
    QFrame *card;
    QVBoxLayout *column;
};
// `bottomMargin` leaves room under the card, for floating buttons.
PageCard buildPageCard(const QString &cardName, int bottomMargin = 16);

// A vertically scrolling area holding one column at most `maxWidth` wide, centred at the top,
// with `margins` around it and `spacing` between its widgets.
struct ScrollingColumn {
    QScrollArea *scroll;
    QWidget *content;
    QVBoxLayout *column;
};
ScrollingColumn buildScrollingColumn(int maxWidth, const QMargins &margins, int spacing);

// Bold text of `pointSize` points.
QLabel *headingLabel(const QString &text, int pointSize, QWidget *parent);

// `base` in bold, its size scaled by `scale`.
QFont boldFont(const QFont &base, double scale = 1.0);

// Writes `label`'s text in `color`, whatever the theme.
void setTextColor(QLabel *label, const QColor &color);

// A one-pixel line between the rows of a list, in the theme's outline colour.
QFrame *rowDivider(QWidget *parent);

// `field` under a caption `label`, in a box of `parent`; the box takes the field.
QWidget *labelledField(const QString &label, QWidget *field, QWidget *parent);

// A page's tab strip: the tabs share the width, and the chosen one is marked by the primary
// colour and a line under it, without dividers or hover highlights.
void styleAsPageTabs(QTabBar *tabs);

// Deletes every widget of `layout` and empties it.
void clearLayout(QVBoxLayout *layout);

} // namespace tarvio
