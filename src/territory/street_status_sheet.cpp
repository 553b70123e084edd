#include "territory/street_status_sheet.h"

#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/icons.h"
#include "ui/material_icon.h"
#include "ui/page_parts.h"
#include "ui/snack_bar.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// The chosen chip stands out in the theme's highlight colour.
void paintChoice(QPushButton *chip, bool chosen)
{
    QPalette colours = chip->parentWidget()->palette();
    if (chosen) {
        colours.setColor(QPalette::Button, colours.color(QPalette::Highlight));
        colours.setColor(QPalette::ButtonText, colours.color(QPalette::HighlightedText));
    }
    chip->setPalette(colours);
}

QString chipName(const QString &houseNumber, const QString &status)
{
    return u"statusChip:"_s % houseNumber % u':' % status;
}

} // namespace

StreetStatusSheet::StreetStatusSheet(StreetStatusDraft draft, Save save, QWidget *parent)
    : QWidget(parent), m_draft(std::move(draft)), m_save(std::move(save))
{
    setObjectName(u"streetStatusSheet"_s);
    // The chosen chip in the theme's highlight; plain palettes rather than a style sheet, which
    // would restyle each of the hundreds of chips one by one.
    QPalette chips = palette();
    chips.setColor(QPalette::Button, chips.color(QPalette::Base));
    setPalette(chips);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel *title = headingLabel(m_draft.street().name, 14, this);
    title->setObjectName(u"sheetStreetName"_s);
    title->setWordWrap(true);
    column->addWidget(title);
    column->addSpacing(8);
    const QStringList &numbers = m_draft.houseNumbers();
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        column->addWidget(houseRow(numbers.at(i), this));
        if (i + 1 < numbers.size())
            column->addWidget(rowDivider(this));
    }
    column->addSpacing(12);
    m_saveButton = new BusyButton(u"Salva"_s, this);
    m_saveButton->setObjectName(u"saveStatusesButton"_s);
    m_saveButton->setIcon(materialIcon(icons::save, palette().color(QPalette::ButtonText), 18));
    connect(m_saveButton, &QPushButton::clicked, this, [this] { saveAndClose(); });
    column->addWidget(m_saveButton, 0, Qt::AlignRight);
}

QWidget *StreetStatusSheet::houseRow(const QString &houseNumber, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 6, 0, 6);
    line->addWidget(new QLabel(u"Civico: "_s % houseNumber, row), 1);
    auto *group = new QButtonGroup(row);
    const QString current = m_draft.statusOf(houseNumber);
    for (const QString &status : houseStatuses()) {
        auto *chip = new QPushButton(status, row);
        chip->setObjectName(chipName(houseNumber, status));
        chip->setCheckable(true);
        chip->setChecked(status == current);
        chip->setAutoDefault(false);
        paintChoice(chip, chip->isChecked());
        connect(chip, &QPushButton::toggled, chip, [chip](bool on) { paintChoice(chip, on); });
        chip->setCursor(Qt::PointingHandCursor);
        group->addButton(chip);
        connect(chip, &QPushButton::clicked, this, [this, houseNumber, status] { m_draft.choose(houseNumber, status); });
        line->addWidget(chip);
    }
    return row;
}

QPushButton *StreetStatusSheet::chip(const QString &houseNumber, const QString &status) const
{
    return findChild<QPushButton *>(chipName(houseNumber, status));
}

QCoro::Task<void> StreetStatusSheet::saveAndClose()
{
    if (m_saveButton->isBusy())
        co_return;
    QPointer<StreetStatusSheet> self(this);
    m_saveButton->setBusy(true);
    HouseStatuses statuses = m_draft.statuses();
    const AssignedAreaState::Outcome outcome = co_await m_save(std::move(statuses));
    if (!self)
        co_return;
    m_saveButton->setBusy(false);
    if (outcome.succeeded) {
        closeAppDialog(this, true);
        co_return;
    }
    showSnackBar(this, outcome.message);
}

} // namespace tarvio
