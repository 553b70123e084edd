/*
 * Lays out and paints a list of visits as cards in a single widget and turns clicks on a card's
 * edit button into editRequested. setVisits stores the list and calls relayout, which clears the
 * stored card tops; cardTops supplies them again for a width when next asked. Painting, hit
 * testing and the size hint all start from those tops, so cardRect and editButtonRect give the
 * same places for drawing and for the mouse.
 */
#include "sales/appointment_cards_view.h"

#include "domain/sales/agenda_calendar.h"
#include "domain/sales/sales_forms.h"
#include "ui/icons.h"
#include "ui/material_icon.h"
#include "sales/stacked_rows.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

constexpr int kGap = 8;
constexpr int kPadding = 12;
constexpr int kIconSize = 22;
constexpr int kButtonSize = 36;
constexpr int kTitleGap = 4;

QFont titleFontOf(const QFont &base)
{
    QFont title = base;
    title.setPointSizeF(base.pointSizeF() * 1.1);
    return title;
}

// The date line, then the products and the notes, each wrapped to the width.
QStringList subtitleLines(const AgendaVisit &visit)
{
    // simplified() turns line breaks and runs of spaces in the notes into single spaces, so they
    // wrap as one paragraph. There are three entries for each visit, empty or not.
    return {sales_forms::formatDateTime(visit.date), visit.productsText, visit.notes.simplified()};
}

int wrappedHeight(const QFontMetrics &metrics, const QString &text, int width)
{
    // An empty text still takes one line, so a card without products or notes keeps the room for
    // them.
    return std::max(metrics.lineSpacing(), wrappedTextHeight(metrics, text, width));
}

} // namespace

AppointmentCardsView::AppointmentCardsView(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"appointmentCards"_s);
    // Without tracking, move events come only while a button is held, and the cursor would not
    // change on hover.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_editIcon = materialIcon(installedMaterialGlyph(icons::edit), palette().color(QPalette::WindowText));
}

void AppointmentCardsView::setVisits(QList<AgendaVisit> sorted)
{
    m_visits = std::move(sorted);
    relayout();
}

void AppointmentCardsView::relayout()
{
    m_tops.clear();
    updateGeometry();
    update();
}

int AppointmentCardsView::textWidth(int width) const
{
    // Takes off the padding on both sides, 4 pixels more on the left, the button and 8 pixels
    // before it: at width 400 this leaves 400 - 24 - 4 - 36 - 8 = 328. paintCard gets the same
    // width from the button's rectangle (352 - 8 - 16), and the two must stay equal or the text
    // would wrap differently from what was measured.
    return std::max(1, width - 2 * kPadding - 4 - kButtonSize - 8);
}

int AppointmentCardsView::cardHeight(qsizetype index, int width) const
{
    const QFontMetrics metrics(font());
    int height = 2 * kPadding + QFontMetrics(titleFontOf(font())).height() + kTitleGap;
    for (const QString &line : subtitleLines(m_visits.at(index)))
        height += wrappedHeight(metrics, line, textWidth(width));
    // A card is at least as high as the button with its padding, 36 + 24 = 60 pixels.
    return std::max(height, kButtonSize + 2 * kPadding);
}

const QList<int> &AppointmentCardsView::cardTops(int width) const
{
    return m_tops.tops(width, [&] {
        return stackedRowTops(int(m_visits.size()), kGap, [&](int index) { return cardHeight(index, width); });
    });
}

QRect AppointmentCardsView::cardRect(qsizetype index) const
{
    const QList<int> &tops = cardTops(width());
    // The distance between two tops includes the gap, except after the last card. With tops 0 and
    // 108 the first of two cards is 100 pixels high.
    const int gap = index + 1 < m_visits.size() ? kGap : 0;
    return QRect(0, tops.at(index), width(), tops.at(index + 1) - tops.at(index) - gap);
}

QRect AppointmentCardsView::editButtonRect(qsizetype index) const
{
    const QRect card = cardRect(index);
    // right() is the last pixel inside the card, hence the + 1: in a card 400 wide the button
    // covers 352 to 387 and leaves 12 pixels.
    return QRect(card.right() - kPadding - kButtonSize + 1, card.center().y() - kButtonSize / 2, kButtonSize,
                 kButtonSize);
}

int AppointmentCardsView::heightForWidth(int width) const
{
    if (m_visits.isEmpty())
        return 0;
    return cardTops(width).constLast() + 2;
}

QSize AppointmentCardsView::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 400;
    return QSize(400, heightForWidth(width));
}

qsizetype AppointmentCardsView::indexAt(const QPoint &point) const
{
    const int index = stackedRowAt(cardTops(width()), point.y());
    // The tops alone do not tell a card from the gap below it, so a point in the gap is ruled out
    // by the rectangle.
    if (index < 0 || !cardRect(index).contains(point))
        return -1;
    return index;
}

void AppointmentCardsView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QList<int> &tops = cardTops(width());
    // Only the cards that the exposed rectangle crosses are drawn.
    for (qsizetype index = std::max(0, stackedRowAt(tops, event->rect().top()));
         index < m_visits.size() && tops.at(index) <= event->rect().bottom(); ++index)
        paintCard(painter, index);
}

void AppointmentCardsView::paintCard(QPainter &painter, qsizetype index) const
{
    const AgendaVisit &visit = m_visits.at(index);
    const QRect card = cardRect(index);
    // The card's shadow and base, as the kit draws raised cards.
    painter.save();
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.restore();

    const QFontMetrics metrics(font());
    const QRect button = editButtonRect(index);
    const int textLeft = card.left() + kPadding + 4;
    const int textWidth = button.left() - 8 - textLeft;
    int y = card.top() + kPadding;
    const QFont titleFont = titleFontOf(font());
    painter.setFont(titleFont);
    painter.setPen(palette().color(QPalette::Text));
    const QFontMetrics titleMetrics(titleFont);
    painter.drawText(QRect(textLeft, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(visit.clientName, Qt::ElideRight, textWidth));
    y += titleMetrics.height() + kTitleGap;
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    for (const QString &line : subtitleLines(visit)) {
        const int height = wrappedHeight(metrics, line, textWidth);
        painter.drawText(QRect(textLeft, y, textWidth, height), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, line);
        y += height;
    }
    const QRect icon(button.center().x() - kIconSize / 2, button.center().y() - kIconSize / 2, kIconSize, kIconSize);
    m_editIcon.paint(&painter, icon);
}

void AppointmentCardsView::mouseMoveEvent(QMouseEvent *event)
{
    const qsizetype index = indexAt(event->position().toPoint());
    const bool overButton = index >= 0 && editButtonRect(index).contains(event->position().toPoint());
    setCursor(overButton ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void AppointmentCardsView::mouseReleaseEvent(QMouseEvent *event)
{
    const qsizetype index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index >= 0 && editButtonRect(index).contains(event->position().toPoint()))
        emit editRequested(m_visits.at(index).appointmentId);
    QWidget::mouseReleaseEvent(event);
}

void AppointmentCardsView::changeEvent(QEvent *event)
{
    // The icon is made with a fixed colour, so a new palette needs a new icon; a new font changes
    // the card heights instead.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        m_editIcon = materialIcon(installedMaterialGlyph(icons::edit), palette().color(QPalette::WindowText));
    if (event->type() == QEvent::FontChange)
        relayout();
    QWidget::changeEvent(event);
}

} // namespace tarvio
