#include "fuel/fuel_widgets.h"

#include "ui/material_icon.h"
#include "ui/raised_card.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

constexpr int kRadius = 12;
constexpr int kRowGap = 8;
constexpr int kFloatingHeight = 56;

QLabel *iconLabel(char32_t icon, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(materialIconPixmap(installedMaterialGlyph(icon), size, color));
    label->setFixedSize(size, size);
    return label;
}

QFont boldFont(const QFont &base, double scale)
{
    QFont font = base;
    font.setBold(true);
    font.setPointSizeF(base.pointSizeF() * scale);
    return font;
}

} // namespace

FuelCardFrame::FuelCardFrame(QWidget *parent) : QFrame(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void FuelCardFrame::paintEvent(QPaintEvent *)
{
    paintRaisedCard(this, kRadius);
}

FuelKpiCard::FuelKpiCard(char32_t icon, const QString &label, const QString &value, const QString &note,
                         QWidget *parent)
    : FuelCardFrame(parent)
{
    setObjectName(u"fuelKpiCard"_s);
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 18);
    column->setSpacing(6);
    column->addWidget(iconLabel(icon, palette().color(QPalette::Highlight), 28, this));
    auto *labelText = new QLabel(label, this);
    labelText->setObjectName(u"kpiLabel"_s);
    labelText->setWordWrap(true);
    column->addWidget(labelText);
    auto *valueText = new QLabel(value, this);
    valueText->setObjectName(u"kpiValue"_s);
    valueText->setFont(boldFont(font(), 1.6));
    column->addWidget(valueText);
    if (!note.isEmpty()) {
        auto *noteText = new QLabel(note, this);
        noteText->setObjectName(u"kpiNote"_s);
        noteText->setWordWrap(true);
        QFont small = font();
        small.setPointSizeF(font().pointSizeF() * 0.85);
        noteText->setFont(small);
        QPalette faded = noteText->palette();
        faded.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
        noteText->setPalette(faded);
        column->addWidget(noteText);
    }
    column->addStretch(1);
}

QWidget *fuelRowCard(char32_t icon, const QString &title, const QString &subtitle, const QString &trailing,
                     QWidget *parent)
{
    auto *card = new FuelCardFrame(parent);
    card->setObjectName(u"fuelRowCard"_s);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 14);
    row->setSpacing(16);
    row->addWidget(iconLabel(icon, card->palette().color(QPalette::Text), 24, card), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleText = new QLabel(title, card);
    titleText->setObjectName(u"rowTitle"_s);
    titleText->setFont(boldFont(card->font(), 1.05));
    auto *subtitleText = new QLabel(subtitle, card);
    subtitleText->setObjectName(u"rowSubtitle"_s);
    texts->addWidget(titleText);
    texts->addWidget(subtitleText);
    row->addLayout(texts, 1);
    if (!trailing.isEmpty()) {
        auto *trailingText = new QLabel(trailing, card);
        trailingText->setObjectName(u"rowTrailing"_s);
        trailingText->setFont(boldFont(card->font(), 1.0));
        row->addWidget(trailingText, 0, Qt::AlignVCenter);
    }
    return card;
}

FuelFloatingButton::FuelFloatingButton(char32_t icon, const QString &label, QWidget *parent)
    : QPushButton(label, parent)
{
    const QColor onPrimary = palette().color(QPalette::HighlightedText);
    setIcon(materialIcon(installedMaterialGlyph(icon), onPrimary));
    setIconSize(QSize(24, 24));
    setFixedHeight(kFloatingHeight);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(u"QPushButton { background: %1; color: %2; border-radius: 16px; border: none;"
                  " padding: 0 20px 0 16px; font-weight: bold; }"_s
                      .arg(palette().color(QPalette::Highlight).name(), onPrimary.name()));
    parent->installEventFilter(this);
    place();
    raise();
}

bool FuelFloatingButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
        place();
    return false;
}

void FuelFloatingButton::place()
{
    const QWidget *area = parentWidget();
    adjustSize();
    move(area->width() - width() - 16, area->height() - height() - 16);
    raise();
}

void FuelEntryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette &palette = option.palette;
    const QRectF card = QRectF(option.rect).adjusted(2, kRowGap / 2.0, -2, -kRowGap / 2.0);
    QColor border = palette.color(QPalette::Mid);
    border.setAlpha(70);
    painter->setPen(QPen(border, 1));
    painter->setBrush(palette.color(QPalette::Base));
    painter->drawRoundedRect(card, kRadius, kRadius);

    const QRect inner = card.toRect().adjusted(16, 12, -16, -12);
    const QPixmap icon = materialIconPixmap(installedMaterialGlyph(fuel_icons::kFuelPump), 24, palette.color(QPalette::Text));
    painter->drawPixmap(inner.left(), inner.center().y() - 12, icon);

    const QString total = index.data(Qt::UserRole + 2).toString();
    const QFont bold = boldFont(option.font, 1.0);
    const int totalWidth = QFontMetrics(bold).horizontalAdvance(total);
    QRect texts = inner.adjusted(40, 0, -(totalWidth + 16), 0);
    painter->setPen(palette.color(QPalette::Text));
    painter->setFont(boldFont(option.font, 1.05));
    const int titleHeight = QFontMetrics(painter->font()).height();
    painter->drawText(QRect(texts.left(), texts.top(), texts.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Qt::DisplayRole).toString());
    painter->setFont(option.font);
    painter->drawText(texts.adjusted(0, titleHeight + 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                      index.data(Qt::UserRole + 1).toString());
    painter->setFont(bold);
    painter->drawText(QRect(inner.right() - totalWidth, inner.top(), totalWidth, inner.height()),
                      Qt::AlignRight | Qt::AlignVCenter, total);
    painter->restore();
}

QSize FuelEntryDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const QFontMetrics metrics(option.font);
    const int title = QFontMetrics(boldFont(option.font, 1.05)).height();
    return QSize(300, title + 2 + 3 * metrics.lineSpacing() + 24 + kRowGap + 4);
}

} // namespace tarvio
