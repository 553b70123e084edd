/*
 * Draws each row of the entries list as a rounded card with an icon, a title, a subtitle and a
 * bold total at the right. paint narrows the row's rectangle to the card, then to the padded area
 * inside it, and reads its texts from the model's roles. sizeHint adds up the same heights, so
 * fonts, gaps and padding must be changed in both.
 */
#include "fuel/fuel_entry_delegate.h"

#include "domain/fuel/fuel_entries_model.h"
#include "ui/icons.h"
#include "ui/material_icon.h"
#include "ui/page_parts.h"
#include "ui/raised_card.h"

#include <QPainter>

namespace tarvio {

namespace {

constexpr int kRowGap = 8;
constexpr int kSideMargin = 14;

} // namespace

FuelEntryDelegate::FuelEntryDelegate(int maxCardWidth, QObject *parent)
    : QStyledItemDelegate(parent), m_maxCardWidth(maxCardWidth)
{
}

void FuelEntryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view paints its other rows with the same painter, so pen, brush, font and hints are put
    // back at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette &palette = option.palette;
    QRect row = option.rect.adjusted(kSideMargin, 0, -kSideMargin, 0);
    if (row.width() > m_maxCardWidth) {
        // setLeft keeps the right edge, so the width has to be set afterwards. With a row 972 wide
        // from 14 and a maximum of 700, the left edge moves by 136 to 150.
        row.setLeft(row.left() + (row.width() - m_maxCardWidth) / 2);
        row.setWidth(m_maxCardWidth);
    }
    const QRectF card = QRectF(row).adjusted(2, kRowGap / 2.0, -2, -kRowGap / 2.0);
    QColor border = palette.color(QPalette::Mid);
    border.setAlpha(70);
    painter->setPen(QPen(border, 1));
    painter->setBrush(palette.color(QPalette::Base));
    painter->drawRoundedRect(card, RaisedCardFrame::kRadius, RaisedCardFrame::kRadius);

    const QRect inner = card.toRect().adjusted(16, 12, -16, -12);
    const QPixmap icon = materialIconPixmap(installedMaterialGlyph(icons::localGasStation), 24, palette.color(QPalette::Text));
    painter->drawPixmap(inner.left(), inner.center().y() - 12, icon);

    const QString total = index.data(FuelEntriesModel::TotalRole).toString();
    const QFont bold = boldFont(option.font, 1.0);
    const int totalWidth = QFontMetrics(bold).horizontalAdvance(total);
    // The left 40 are the 24 of the icon and a gap of 16; the right side keeps room for the
    // measured total and another 16.
    QRect texts = inner.adjusted(40, 0, -(totalWidth + 16), 0);
    painter->setPen(palette.color(QPalette::Text));
    painter->setFont(boldFont(option.font, 1.05));
    const int titleHeight = QFontMetrics(painter->font()).height();
    painter->drawText(QRect(texts.left(), texts.top(), texts.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(FuelEntriesModel::TitleRole).toString());
    painter->setFont(option.font);
    painter->drawText(texts.adjusted(0, titleHeight + 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                      index.data(FuelEntriesModel::SubtitleRole).toString());
    painter->setFont(bold);
    painter->drawText(QRect(inner.right() - totalWidth, inner.top(), totalWidth, inner.height()),
                      Qt::AlignRight | Qt::AlignVCenter, total);
    painter->restore();
}

QSize FuelEntryDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const QFontMetrics metrics(option.font);
    const int title = QFontMetrics(boldFont(option.font, 1.05)).height();
    // Room for the title, a gap of 2 and three subtitle lines, then 24 for the padding above and
    // below, the row gap and 4 to spare.
    return QSize(300, title + 2 + 3 * metrics.lineSpacing() + 24 + kRowGap + 4);
}

} // namespace tarvio
