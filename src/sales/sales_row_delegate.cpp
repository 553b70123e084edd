/*
 * Paints a sales row as a rounded card with a title, subtitle lines and icon buttons, and turns
 * clicks on those buttons into a signal. The buttons are not widgets: actionRect computes their
 * places from the row's rectangle, and painting, click handling and tooltips go through it, so
 * what is drawn and what reacts stay aligned. The card and the icons are rendered once and reused,
 * since paint runs for each visible row.
 */
#include "sales/sales_row_delegate.h"

#include "domain/sales/sales_list_models.h"
#include "ui/material_icon.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QToolTip>

namespace tarvio {

namespace {

constexpr int kButton = 40;
constexpr int kPadding = 16;
constexpr int kRowGap = 6;

QFont boldOf(QFont font)
{
    font.setBold(true);
    return font;
}

// Half the gap goes above the card and half below, 3 pixels each, so the cards of adjacent rows
// stand 6 pixels apart.
QRectF cardOf(const QRect &rowRect)
{
    return QRectF(rowRect).adjusted(2, kRowGap / 2.0, -2, -kRowGap / 2.0);
}

void paintCard(QPainter *painter, const QRect &rowRect, const QPalette &palette)
{
    painter->setRenderHint(QPainter::Antialiasing);
    QColor border = palette.color(QPalette::Mid);
    border.setAlpha(70);
    painter->setPen(QPen(border, 1));
    painter->setBrush(palette.color(QPalette::Base));
    painter->drawRoundedRect(cardOf(rowRect), 8, 8);
}

// Every row of a list has the same card, and an antialiased rounded outline costs more than all
// the rest of a row: it is drawn once per size, colours and pixel ratio.
QPixmap cardPixmap(const QSize &rowSize, const QPalette &palette, qreal ratio)
{
    // The key names each input that changes the pixels. A new one, such as another colour used in
    // paintCard, must be added here, or stale cards are served from the cache.
    const QString key = QStringLiteral("tarvio-sales-card-%1x%2-%3-%4-%5")
                            .arg(rowSize.width())
                            .arg(rowSize.height())
                            .arg(palette.color(QPalette::Base).rgba())
                            .arg(palette.color(QPalette::Mid).rgba())
                            .arg(ratio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // Sized in device pixels: a 300 by 78 row at ratio 2 gives 600 by 156. Setting the ratio next
    // lets paintCard go on working in the row's own units.
    pixmap = QPixmap(rowSize * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintCard(&painter, QRect(QPoint(), rowSize), palette);
    // Painting must end before the pixmap is shared with the cache.
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

SalesRowDelegate::SalesRowDelegate(QList<Action> actions, QObject *parent)
    : QStyledItemDelegate(parent), m_actions(std::move(actions))
{
}

// Buttons are packed against the right edge, with action 0 leftmost. For a row from x 0 with width
// 400 and two actions, rowRect.right() is 399 and `right` is 391, so the buttons span 312 to 351
// and 352 to 391.
QRect SalesRowDelegate::actionRect(const QRect &rowRect, int action) const
{
    const int count = int(m_actions.size());
    const int right = rowRect.right() - kPadding + 8;
    const int left = right - (count - action) * kButton + 1;
    return QRect(left, rowRect.center().y() - kButton / 2, kButton, kButton);
}

// Gives -1 when the point is on no button, which callers must test before indexing m_actions.
int SalesRowDelegate::actionAt(const QRect &rowRect, const QPoint &point) const
{
    for (int action = 0; action < m_actions.size(); ++action) {
        if (actionRect(rowRect, action).contains(point))
            return action;
    }
    return -1;
}

void SalesRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    const QPalette &palette = option.palette;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The cached card fits one size and pixel ratio, and would be resampled under a scaling
    // painter. With any transform set, the card is therefore drawn directly.
    if (painter->transform().isIdentity())
        painter->drawPixmap(option.rect.topLeft(), cardPixmap(option.rect.size(), palette, ratio));
    else
        paintCard(painter, option.rect, palette);
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardOf(option.rect);

    const int buttons = int(m_actions.size()) * kButton;
    // Leaves the buttons' width free so that long text is elided before reaching them. In a 400
    // pixel row with two actions the text runs from 18 to 301, and the first button starts at 312.
    const QRect texts = card.toRect().adjusted(kPadding, 10, -(kPadding + buttons), -10);
    painter->setPen(palette.color(QPalette::Text));
    painter->setFont(boldOf(option.font));
    const int titleHeight = QFontMetrics(painter->font()).height();
    const QRect titleRect(texts.left(), texts.top(), texts.width(), titleHeight);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(painter->font()).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                               texts.width()));
    painter->setFont(option.font);
    painter->setPen(palette.color(QPalette::PlaceholderText));
    const QFontMetrics metrics(option.font);
    // Each line is drawn, but sizeHint reserves height for two; a longer subtitle needs a change
    // there too.
    const QStringList lines = index.data(SalesRowRoles::SubtitleRole).toString().split(u'\n');
    int top = titleRect.bottom() + 3;
    for (const QString &line : lines) {
        painter->drawText(QRect(texts.left(), top, texts.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(line, Qt::ElideRight, texts.width()));
        top += metrics.lineSpacing();
    }
    const QList<QPixmap> &icons = actionIcons(palette.color(QPalette::Text));
    for (int action = 0; action < m_actions.size(); ++action) {
        const QRect button = actionRect(option.rect, action);
        // Half of the 22 pixel icon size used in actionIcons; the two must change together.
        painter->drawPixmap(button.center().x() - 11, button.center().y() - 11, icons.at(action));
    }
    painter->restore();
}

// Icons are kept in the order of m_actions, as paint uses one index for both. The returned
// reference is to the shared cache, which a call with another colour or pixel ratio refills.
const QList<QPixmap> &SalesRowDelegate::actionIcons(const QColor &color) const
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    if (m_icons.isEmpty() || m_iconColor != color || m_iconRatio != ratio) {
        m_icons.clear();
        for (const Action &action : m_actions)
            m_icons.append(materialIconPixmap(installedMaterialGlyph(action.icon), 22, color));
        m_iconColor = color;
        m_iconRatio = ratio;
    }
    return m_icons;
}

QSize SalesRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const QFontMetrics metrics(option.font);
    const int title = QFontMetrics(boldOf(option.font)).height();
    // Mirrors the layout in paint: title, 3 pixels, two subtitle lines and the 10 pixel insets
    // above and below. With a title height of 17 and a line spacing of 16 that is 72, more than
    // the 52 the buttons need, and the gap makes it 78.
    return QSize(300, std::max(title + 3 + 2 * metrics.lineSpacing() + 20, kButton + 12) + kRowGap);
}

bool SalesRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Other mouse buttons give -1 and fall through to the base class, like a click beside the
        // icons.
        const int action = mouse->button() == Qt::LeftButton ? actionAt(option.rect, mouse->position().toPoint()) : -1;
        if (action >= 0) {
            Q_EMIT triggered(m_actions.at(action).name, index.data(SalesRowRoles::IdRole).toString());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool SalesRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                 const QModelIndex &)
{
    // The base class is not called, so a tooltip supplied by the model is not shown. Off the
    // buttons, or on one without a text, a tooltip still open from before is hidden.
    const int action = actionAt(option.rect, event->pos());
    if (action >= 0 && !m_actions.at(action).tooltip.isEmpty()) {
        QToolTip::showText(event->globalPos(), m_actions.at(action).tooltip, view);
        return true;
    }
    QToolTip::hideText();
    return true;
}

} // namespace tarvio
