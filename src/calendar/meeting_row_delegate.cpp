/*
 * Paints the rows of a meeting list and turns mouse events on them into actions, without a widget
 * per row. `layoutOf` is the one source of geometry: painting, size hints and hit tests all take
 * their rectangles from it, so what is drawn and what reacts stay aligned. `editorEvent` records
 * the row and action under the mouse, which `paint` reads to highlight a button, and a left
 * release over an action emits `triggered`. `m_showsActions` affects both the layout and the
 * texts, so painting and hit tests must run with the same value.
 */
#include "calendar/meeting_row_delegate.h"

#include "domain/calendar/meeting_list_model.h"
#include "ui/icons.h"
#include "ui/material_icon.h"
#include "ui/status_colors.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

constexpr int kPadding = 12;
constexpr int kGap = 6;
constexpr int kButtonHeight = 32;
constexpr int kButtonPadding = 8;
constexpr int kIcon = 20;
constexpr int kLinkHeight = 28;

const QString kEditLabel = u"Modifica"_s;
const QString kDeleteLabel = u"Elimina"_s;

// Drawn once per glyph and colour: a thousand rows paint the same few icons.
const QPixmap &cachedIcon(char32_t glyph, const QColor &color)
{
    // Lookups may insert, and an insert can move the stored pixmaps, so a returned reference
    // should be used at once and not kept across another call.
    static QHash<QString, QPixmap> drawn;
    // The colour is keyed with its alpha, so two shades that differ only in opacity get separate
    // pixmaps.
    const QString key = QString::number(uint(glyph)) + u':' + color.name(QColor::HexArgb);
    auto found = drawn.constFind(key);
    if (found == drawn.constEnd())
        found = drawn.insert(key, materialIconPixmap(installedMaterialGlyph(glyph), kIcon, color));
    return *found;
}

QFont boldOf(QFont font)
{
    font.setBold(true);
    return font;
}

QFont underlinedOf(QFont font)
{
    font.setUnderline(true);
    return font;
}

int lineHeight(const QFont &font)
{
    // A line is never lower than its icon: a font 17 pixels high still gets 20, one 24 high gets
    // 24.
    return std::max(QFontMetrics(font).height(), kIcon);
}

int buttonWidth(const QFont &font, const QString &label)
{
    // The same amounts place the icon and label in `paint`; a label 50 pixels wide gives 8 + 20 +
    // 6 + 50 + 8 = 92.
    return kButtonPadding + kIcon + kGap + QFontMetrics(font).horizontalAdvance(label) + kButtonPadding;
}

QString departureOf(const QModelIndex &index)
{
    // An empty string stands for no departure, and both the layout and the texts then leave the
    // line out.
    return index.data(MeetingListModel::DepartureTimeRole).toString();
}

} // namespace

struct MeetingRowDelegate::Layout {
    QRect name;
    QRect edit;
    QRect remove;
    QRect time;
    QRect departure; // empty without a departure
    QRect link;      // the icon and the address as far as they reach
    int bottom = 0;
};

MeetingRowDelegate::MeetingRowDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

// Stacks the row from the top down, with `top` as the running position. Only the left, top and
// width of `rowRect` are used, never its height, which lets `sizeHint` call this before a height
// is known. Rectangles of parts the row does not offer stay null.
MeetingRowDelegate::Layout MeetingRowDelegate::layoutOf(const QRect &rowRect, const QFont &font,
                                                        const QModelIndex &index) const
{
    Layout layout;
    const int left = rowRect.left();
    const int right = rowRect.right();
    int top = rowRect.top() + kPadding;
    // The title line grows to the button height when buttons are shown, so the lines below move
    // down with it.
    const int titleHeight = std::max(QFontMetrics(boldOf(font)).height(), m_showsActions ? kButtonHeight : 0);
    int nameRight = right;
    if (m_showsActions) {
        const int removeWidth = buttonWidth(font, kDeleteLabel);
        const int editWidth = buttonWidth(font, kEditLabel);
        const int buttonTop = top + (titleHeight - kButtonHeight) / 2;
        // `QRect::right()` is the last pixel inside, hence the + 1. In a row from 0 to 299, a 92
        // wide delete button spans 208 to 299; a 100 wide edit button then spans 104 to 203, and
        // the name ends at 96.
        layout.remove = QRect(right - removeWidth + 1, buttonTop, removeWidth, kButtonHeight);
        layout.edit = QRect(layout.remove.left() - 4 - editWidth, buttonTop, editWidth, kButtonHeight);
        nameRight = layout.edit.left() - 8;
    }
    layout.name = QRect(QPoint(left, top), QPoint(nameRight, top + titleHeight - 1));
    top += titleHeight + kGap;
    const int line = lineHeight(font);
    layout.time = QRect(left, top, rowRect.width(), line);
    top += line + kGap;
    if (!departureOf(index).isEmpty()) {
        layout.departure = QRect(left, top, rowRect.width(), line);
        top += line + kGap;
    }
    const QString address = index.data(MeetingListModel::AddressRole).toString();
    // Clamped at zero because a row narrower than the 26 pixels of icon and gap would otherwise
    // give a negative width.
    const int textRoom = std::max(0, rowRect.width() - kIcon - kGap);
    // The exact advance, rounded up: a rounded-down width would cut the last letter with "…".
    const int textWidth = std::min(int(std::ceil(QFontMetricsF(underlinedOf(font)).horizontalAdvance(address))) + 1,
                                   textRoom);
    // The link ends with its text, so a click in the blank space to its right does nothing. An
    // advance of 120.3 gives a text width of 122 and a link of 148; in a 300 wide row the text is
    // capped at 274 and elided.
    layout.link = QRect(left, top, kIcon + kGap + textWidth, kLinkHeight);
    top += kLinkHeight;
    layout.bottom = top + kPadding;
    return layout;
}

QRect MeetingRowDelegate::actionRect(const QRect &rowRect, const QFont &font, const QModelIndex &index,
                                     Action action) const
{
    const Layout layout = layoutOf(rowRect, font, index);
    switch (action) {
    case Action::Edit:
        return layout.edit;
    case Action::Delete:
        return layout.remove;
    case Action::OpenMap:
        return layout.link;
    case Action::None:
        break;
    }
    return {};
}

MeetingRowDelegate::Action MeetingRowDelegate::actionAt(const QRect &rowRect, const QFont &font,
                                                        const QModelIndex &index, const QPoint &point) const
{
    // Null rectangles contain no point, so hidden buttons cannot be hit and need no check of
    // `m_showsActions` here.
    const Layout layout = layoutOf(rowRect, font, index);
    if (layout.edit.contains(point))
        return Action::Edit;
    if (layout.remove.contains(point))
        return Action::Delete;
    if (layout.link.contains(point))
        return Action::OpenMap;
    return Action::None;
}

// The texts are given in full, while `paint` may elide them. The prefixes and their order are
// written out in both methods and must be kept in step.
QStringList MeetingRowDelegate::rowTexts(const QModelIndex &index) const
{
    QStringList texts{index.data(Qt::DisplayRole).toString()};
    if (m_showsActions)
        texts << kEditLabel << kDeleteLabel;
    texts << u"Ritrovo: "_s + index.data(MeetingListModel::MeetingTimeRole).toString();
    if (const QString departure = departureOf(index); !departure.isEmpty())
        texts << u"Partenza: "_s + departure;
    texts << index.data(MeetingListModel::AddressRole).toString();
    return texts;
}

void MeetingRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view uses one painter for its rows, so pen, brush, font and render hints changed here
    // must not leak into the next one.
    painter->save();
    const QPalette &palette = option.palette;
    const QFont &font = option.font;
    const Layout layout = layoutOf(option.rect, font, index);
    // The divider takes the top pixel of the row, inside the padding; the first row has nothing
    // above it to be divided from.
    if (index.row() > 0) {
        QColor divider = palette.color(QPalette::Mid);
        divider.setAlpha(90);
        painter->fillRect(QRect(option.rect.left(), option.rect.top(), option.rect.width(), 1), divider);
    }
    // `m_hoveredRow` keeps its value when the mouse leaves the rows, since only a move over a row
    // changes it. The style's mouse-over state is what ends the highlight then.
    const bool hoveredRow = m_hoveredRow == index && (option.state & QStyle::State_MouseOver);
    const auto drawButton = [&](const QRect &rect, char32_t glyph, const QString &label, const QColor &color,
                                Action action) {
        if (hoveredRow && m_hovered == action) {
            QColor hover = color;
            hover.setAlpha(28);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(hover);
            painter->drawRoundedRect(rect, 6, 6);
        }
        // The + 1 makes up for `center()` rounding down on even heights: in a 32 high button at 0
        // the centre is 15, so the icon starts at 6 with 6 pixels free above and below.
        const int iconTop = rect.center().y() - kIcon / 2 + 1;
        painter->drawPixmap(rect.left() + kButtonPadding, iconTop, cachedIcon(glyph, color));
        painter->setPen(color);
        painter->setFont(font);
        painter->drawText(rect.adjusted(kButtonPadding + kIcon + kGap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          label);
    };
    const auto drawLine = [&](const QRect &rect, char32_t glyph, const QString &text) {
        const QColor color = palette.color(QPalette::Text);
        painter->drawPixmap(rect.left(), rect.center().y() - kIcon / 2 + 1, cachedIcon(glyph, color));
        painter->setPen(color);
        painter->setFont(font);
        const QRect textRect = rect.adjusted(kIcon + kGap, 0, 0, 0);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(text, Qt::ElideRight, textRect.width()));
    };

    painter->setPen(palette.color(QPalette::Text));
    painter->setFont(boldOf(font));
    painter->drawText(layout.name, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(painter->font())
                          .elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, layout.name.width()));
    if (m_showsActions) {
        drawButton(layout.edit, icons::edit, kEditLabel, palette.color(QPalette::Text), Action::Edit);
        drawButton(layout.remove, icons::deleteBin, kDeleteLabel, statusColors::red700, Action::Delete);
    }
    drawLine(layout.time, icons::accessTime, u"Ritrovo: "_s + index.data(MeetingListModel::MeetingTimeRole).toString());
    if (!layout.departure.isEmpty())
        drawLine(layout.departure, icons::directionsCar, u"Partenza: "_s + departureOf(index));

    const QColor link = palette.color(QPalette::Link);
    painter->drawPixmap(layout.link.left(), layout.link.center().y() - kIcon / 2 + 1, cachedIcon(icons::place, link));
    const QFont underlined = underlinedOf(font);
    painter->setFont(underlined);
    painter->setPen(link);
    const QRect address = layout.link.adjusted(kIcon + kGap, 0, 0, 0);
    painter->drawText(address, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(underlined)
                          .elidedText(index.data(MeetingListModel::AddressRole).toString(), Qt::ElideRight,
                                      address.width()));
    if (option.state & QStyle::State_HasFocus && option.widget && option.widget->hasFocus()) {
        QColor focus = palette.color(QPalette::Highlight);
        focus.setAlpha(60);
        painter->setPen(QPen(focus, 2));
        painter->setBrush(Qt::NoBrush);
        // Inset by one pixel so that the two-pixel pen stays within the row.
        painter->drawRect(option.rect.adjusted(1, 1, -1, -1));
    }
    painter->restore();
}

QSize MeetingRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // With the row at 0, `bottom` is the height itself. Nothing wraps, so the width of 300 does
    // not affect it. With buttons and fonts no taller than the minimums it is 12 + 32 + 6 + 20 + 6
    // + 28 + 12 = 116, and a departure adds 26.
    const Layout layout = layoutOf(QRect(0, 0, 300, 0), option.font, index);
    return QSize(300, layout.bottom);
}

bool MeetingRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    // Null when the option carries no item view; cursor and repaints are then skipped, but clicks
    // are still reported.
    auto *view = qobject_cast<QAbstractItemView *>(const_cast<QWidget *>(option.widget));
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const Action hovered = actionAt(option.rect, option.font, index, mouse->position().toPoint());
        if (view)
            view->viewport()->setCursor(hovered == Action::None ? Qt::ArrowCursor : Qt::PointingHandCursor);
        if (hovered != m_hovered || m_hoveredRow != index) {
            // The old row is repainted before its index is overwritten, or its highlight would
            // stay on screen.
            if (view && m_hoveredRow.isValid())
                view->viewport()->update(view->visualRect(m_hoveredRow));
            m_hovered = hovered;
            m_hoveredRow = index;
            if (view)
                view->viewport()->update(option.rect);
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const Action action = actionAt(option.rect, option.font, index, mouse->position().toPoint());
        if (action == Action::None)
            break;
        Q_EMIT triggered(action, index.data(MeetingListModel::MeetingIdRole).toString());
        // A handled click ends here; releases of other buttons or outside an action go on to the
        // base class.
        return true;
    }
    default:
        break;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace tarvio
