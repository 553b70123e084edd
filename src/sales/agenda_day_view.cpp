/*
 * Draws the visits of one day straight from an item model, measuring and painting the text by
 * hand. A change of model, rows, data or font goes through relayout, which drops the stored line
 * tops and asks for new geometry and a repaint. heightForWidth and paintEvent both read the tops
 * from lineTops, so the space asked for and the space painted agree. lineHeight and the two paint
 * routines must use the same paddings, fonts and text width, or notes would be cut off or overlap.
 */
#include "sales/agenda_day_view.h"

#include "domain/sales/agenda_day_model.h"
#include "sales/stacked_rows.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

constexpr int kTimeColumn = 60;
constexpr int kWeekPadding = 2;
constexpr int kDayPadding = 5;
constexpr int kTrailingGap = 12;

QString textOf(const QModelIndex &index, int role)
{
    return index.data(role).toString();
}

} // namespace

// QFontMetrics has no default constructor, so fonts() fills the struct in one go, in the order of
// these fields.
struct AgendaDayView::Fonts {
    QFont plain;
    QFont name;
    QFont small;
    QFontMetrics plainMetrics;
    QFontMetrics nameMetrics;
    QFontMetrics smallMetrics;

    // The notes' height in `width`, wrapped at word boundaries.
    int notesHeight(const QString &notes, int width) const
    {
        return notes.isEmpty() ? 0 : wrappedTextHeight(smallMetrics, notes, width);
    }
};

AgendaDayView::AgendaDayView(Style style, QString emptyText, QWidget *parent)
    : QWidget(parent), m_style(style), m_emptyText(std::move(emptyText))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void AgendaDayView::setModel(QAbstractItemModel *model)
{
    // Without this, a model that was replaced but still lives would go on triggering relayouts
    // here.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    // m_model is a QPointer, so it turns null if the model is destroyed first; the readers below
    // test it before use.
    m_model = model;
    if (model) {
        connect(model, &QAbstractItemModel::modelReset, this, &AgendaDayView::relayout);
        connect(model, &QAbstractItemModel::layoutChanged, this, &AgendaDayView::relayout);
        connect(model, &QAbstractItemModel::rowsInserted, this, &AgendaDayView::relayout);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &AgendaDayView::relayout);
        connect(model, &QAbstractItemModel::dataChanged, this, &AgendaDayView::relayout);
    }
    relayout();
}

AgendaDayView::Fonts AgendaDayView::fonts() const
{
    QFont name = font();
    name.setWeight(QFont::DemiBold);
    QFont small = font();
    small.setPointSizeF(font().pointSizeF() * 0.85);
    return {font(), name, small, QFontMetrics(font()), QFontMetrics(name), QFontMetrics(small)};
}

void AgendaDayView::relayout()
{
    // The tops are looked up by width alone, so anything else that alters a line's height must
    // clear them here.
    m_tops.clear();
    updateGeometry();
    update();
}

int AgendaDayView::textLeft() const
{
    return kTimeColumn;
}

// In the day style the delivered lines stand at the right, so their width and a gap are taken off
// too. At width 320 with 48 pixels of delivered text this gives 320 - 60 - 48 - 12 = 200. The
// result is at least 1, so a very narrow widget does not pass a zero or negative width to the text
// measuring.
int AgendaDayView::textWidth(int width, const QModelIndex &index, const Fonts &fonts) const
{
    int available = width - textLeft();
    if (m_style == Style::Day)
        available -= fonts.plainMetrics.horizontalAdvance(textOf(index, AgendaDayModel::DeliveredLinesRole)) + kTrailingGap;
    return std::max(1, available);
}

int AgendaDayView::lineHeight(const QModelIndex &index, int width, const Fonts &fonts) const
{
    const QString notes = textOf(index, AgendaDayModel::NotesRole);
    const int notesHeight = fonts.notesHeight(notes, textWidth(width, index, fonts));
    // In the week style, a name 18 pixels high and notes of 30 take 4 + 18 + 30 = 52 pixels; empty
    // notes add nothing, leaving 22.
    if (m_style == Style::Week)
        return 2 * kWeekPadding + fonts.nameMetrics.height() + notesHeight;
    // The subtitle keeps its line when the notes are empty, so the day's lines stay even.
    return 2 * kDayPadding + fonts.plainMetrics.height() + std::max(notesHeight, fonts.smallMetrics.height());
}

const QList<int> &AgendaDayView::lineTops(int width) const
{
    return m_tops.tops(width, [&] {
        const Fonts measures = fonts();
        return stackedRowTops(m_model ? m_model->rowCount() : 0, 0,
                              [&](int row) { return lineHeight(m_model->index(row, 0), width, measures); });
    });
}

int AgendaDayView::heightForWidth(int width) const
{
    if (!m_model || m_model->rowCount() == 0)
        return QFontMetrics(font()).height();
    return lineTops(width).constLast();
}

QSize AgendaDayView::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 320;
    return QSize(320, heightForWidth(width));
}

QSize AgendaDayView::minimumSizeHint() const
{
    // The height is one line whatever the rows are, since the full height comes from
    // heightForWidth.
    return QSize(kTimeColumn + 60, QFontMetrics(font()).height());
}

void AgendaDayView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const Fonts measures = fonts();
    if (!m_model || m_model->rowCount() == 0) {
        painter.setFont(measures.plain);
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_emptyText);
        return;
    }
    const QList<int> &tops = lineTops(width());
    // Only the lines that the exposed rectangle crosses are drawn.
    int row = std::max(0, stackedRowAt(tops, event->rect().top()));
    const int rows = m_model->rowCount();
    // The tops hold one entry more than there are rows, so row + 1 is valid for the last row as
    // well.
    for (; row < rows && tops.at(row) <= event->rect().bottom(); ++row) {
        const QRect line(0, tops.at(row), width(), tops.at(row + 1) - tops.at(row));
        const QModelIndex index = m_model->index(row, 0);
        if (m_style == Style::Week)
            paintWeekLine(painter, index, line, measures);
        else
            paintDayLine(painter, index, line, measures);
    }
}

void AgendaDayView::paintWeekLine(QPainter &painter, const QModelIndex &index, const QRect &line,
                                  const Fonts &fonts) const
{
    const QColor text = palette().color(QPalette::Text);
    const int top = line.top() + kWeekPadding;
    const int width = textWidth(line.width(), index, fonts);
    painter.setPen(text);
    painter.setFont(fonts.plain);
    painter.drawText(QRect(0, top, kTimeColumn, fonts.nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     textOf(index, AgendaDayModel::TimeRole));
    painter.setFont(fonts.name);
    painter.drawText(QRect(textLeft(), top, width, fonts.nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     fonts.nameMetrics.elidedText(textOf(index, Qt::DisplayRole), Qt::ElideRight, width));
    const QString notes = textOf(index, AgendaDayModel::NotesRole);
    if (notes.isEmpty())
        return;
    painter.setFont(fonts.small);
    const int notesTop = top + fonts.nameMetrics.height();
    // bottom() is the last pixel inside the line, hence the + 1. For a 52-pixel line at 0 with an
    // 18-pixel name, notesTop is 20 and the height is 51 + 1 - 2 - 20 = 30, just what lineHeight
    // reserved.
    painter.drawText(QRect(textLeft(), notesTop, width, line.bottom() + 1 - kWeekPadding - notesTop),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, notes);
}

void AgendaDayView::paintDayLine(QPainter &painter, const QModelIndex &index, const QRect &line,
                                 const Fonts &fonts) const
{
    const QColor text = palette().color(QPalette::Text);
    const QRect inner = line.adjusted(0, kDayPadding, 0, -kDayPadding);
    const int top = inner.top();
    const int width = textWidth(line.width(), index, fonts);
    painter.setPen(text);
    painter.setFont(fonts.plain);
    painter.drawText(QRect(0, inner.top(), kTimeColumn, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     textOf(index, AgendaDayModel::TimeRole));
    // Like the time, this is centred on the whole line. It may use the full width because
    // textWidth has kept the name and the notes clear of it.
    painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, textOf(index, AgendaDayModel::DeliveredLinesRole));
    painter.drawText(QRect(textLeft(), top, width, fonts.plainMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     fonts.plainMetrics.elidedText(textOf(index, Qt::DisplayRole), Qt::ElideRight, width));
    painter.setFont(fonts.small);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const int notesTop = top + fonts.plainMetrics.height();
    painter.drawText(QRect(textLeft(), notesTop, width, inner.bottom() + 1 - notesTop),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, textOf(index, AgendaDayModel::NotesRole));
}

// Puts together the same texts as the paint routines, but in full: a name elided on screen is not
// shortened here.
QString AgendaDayView::shownText() const
{
    const int rows = m_model ? m_model->rowCount() : 0;
    if (rows == 0)
        return m_emptyText;
    QStringList lines;
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = m_model->index(row, 0);
        QString line = textOf(index, AgendaDayModel::TimeRole) + u' ' + textOf(index, Qt::DisplayRole);
        const QString notes = textOf(index, AgendaDayModel::NotesRole);
        if (!notes.isEmpty())
            line += u'\n' + notes;
        if (m_style == Style::Day)
            line += u'\n' + textOf(index, AgendaDayModel::DeliveredLinesRole);
        lines.append(line);
    }
    return lines.join(u'\n');
}

void AgendaDayView::changeEvent(QEvent *event)
{
    // A new font or style can change the text heights without any signal from the model.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        relayout();
    QWidget::changeEvent(event);
}

} // namespace tarvio
