#include "sales/appointment_cards_view.h"

#include "domain/sales/agenda_calendar.h"
#include "domain/sales/sales_forms.h"
#include "ui/icons.h"
#include "ui/material_icon.h"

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
constexpr int kSubtitleLines = 3;


} // namespace

AppointmentCardsView::AppointmentCardsView(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"appointmentCards"_s);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_editIcon = materialIcon(installedMaterialGlyph(icons::edit), palette().color(QPalette::WindowText));
}

void AppointmentCardsView::setVisits(QList<AgendaVisit> sorted)
{
    m_visits = std::move(sorted);
    updateGeometry();
    update();
}

int AppointmentCardsView::cardHeight() const
{
    const QFontMetrics metrics(font());
    return 2 * kPadding + metrics.lineSpacing() * (1 + kSubtitleLines) + 4;
}

QRect AppointmentCardsView::cardRect(qsizetype index) const
{
    const int height = cardHeight();
    return QRect(0, int(index) * (height + kGap), width(), height);
}

QRect AppointmentCardsView::editButtonRect(qsizetype index) const
{
    const QRect card = cardRect(index);
    return QRect(card.right() - kPadding - kButtonSize + 1, card.center().y() - kButtonSize / 2, kButtonSize,
                 kButtonSize);
}

int AppointmentCardsView::heightForWidth(int width) const
{
    Q_UNUSED(width);
    if (m_visits.isEmpty())
        return 0;
    return int(m_visits.size()) * (cardHeight() + kGap) - kGap + 2;
}

QSize AppointmentCardsView::sizeHint() const
{
    return QSize(400, heightForWidth(400));
}

qsizetype AppointmentCardsView::indexAt(const QPoint &point) const
{
    const int step = cardHeight() + kGap;
    const qsizetype index = point.y() / step;
    if (point.y() < 0 || index >= m_visits.size() || !cardRect(index).contains(point))
        return -1;
    return index;
}

void AppointmentCardsView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int step = cardHeight() + kGap;
    const qsizetype first = std::max(0, event->rect().top() / step);
    const qsizetype last = std::min<qsizetype>(m_visits.size() - 1, event->rect().bottom() / step);
    for (qsizetype index = first; index <= last; ++index)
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
    QFont titleFont = font();
    titleFont.setPointSizeF(font().pointSizeF() * 1.1);
    painter.setFont(titleFont);
    painter.setPen(palette().color(QPalette::Text));
    const QFontMetrics titleMetrics(titleFont);
    painter.drawText(QRect(textLeft, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(visit.clientName, Qt::ElideRight, textWidth));
    y += metrics.lineSpacing() + 4;
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const QString notesLine = visit.notes.simplified();
    for (const QString &line : {sales_forms::formatDateTime(visit.date), visit.productsText, notesLine}) {
        painter.drawText(QRect(textLeft, y, textWidth, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(line, Qt::ElideRight, textWidth));
        y += metrics.lineSpacing();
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
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        m_editIcon = materialIcon(installedMaterialGlyph(icons::edit), palette().color(QPalette::WindowText));
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace tarvio
