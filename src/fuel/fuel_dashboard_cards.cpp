/*
 * Builds two kinds of card out of labels: a fixed-width card for one figure and a row card made by
 * a free function. Both take their texts once, at construction, and get their icon through
 * iconLabel. The labels are children of their card, so Qt deletes them with it.
 */
#include "fuel/fuel_dashboard_cards.h"

#include "ui/material_icon.h"
#include "ui/page_parts.h"
#include "ui/raised_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

QLabel *iconLabel(char32_t icon, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(materialIconPixmap(installedMaterialGlyph(icon), size, color));
    // The label is held to the size of its pixmap, so a layout cannot stretch it.
    label->setFixedSize(size, size);
    return label;
}

} // namespace

FuelKpiCard::FuelKpiCard(char32_t icon, const QString &label, const QString &value, const QString &note,
                         QWidget *parent)
    : RaisedCardFrame(parent)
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
    // An empty note gets no label at all, since an empty one would still take up a line and the
    // column's spacing.
    if (!note.isEmpty()) {
        auto *noteText = new QLabel(note, this);
        noteText->setObjectName(u"kpiNote"_s);
        noteText->setWordWrap(true);
        QFont small = font();
        small.setPointSizeF(font().pointSizeF() * 0.85);
        noteText->setFont(small);
        // Works on a copy of the label's palette, so only the text colour changes and the other
        // roles stay.
        QPalette faded = noteText->palette();
        faded.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
        noteText->setPalette(faded);
        column->addWidget(noteText);
    }
    // Takes up spare height, so the content stays at the top when the card is made taller than it
    // needs.
    column->addStretch(1);
}

QSize FuelKpiCard::sizeHint() const
{
    // The layout can answer heightForWidth because labelText wraps its words, with or without a
    // note.
    return {kWidth, heightForWidth(kWidth)};
}

QWidget *fuelRowCard(char32_t icon, const QString &title, const QString &subtitle, const QString &trailing,
                     QWidget *parent)
{
    auto *card = new RaisedCardFrame(parent);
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
    // The texts take all the spare width, which pushes the trailing figure to the right edge.
    row->addLayout(texts, 1);
    if (!trailing.isEmpty()) {
        auto *trailingText = new QLabel(trailing, card);
        trailingText->setObjectName(u"rowTrailing"_s);
        trailingText->setFont(boldFont(card->font(), 1.0));
        row->addWidget(trailingText, 0, Qt::AlignVCenter);
    }
    return card;
}

} // namespace tarvio
