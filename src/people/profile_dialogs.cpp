/*
 * Builds two modal questions, a list of calling codes and a calendar, and awaits the answer. Each
 * function creates its dialog, wires the controls to closeAppDialog with the chosen value, then
 * suspends in showAppDialog until the dialog closes. The answer travels as a QVariant: an invalid
 * one becomes nullopt, anything else is converted to the return type.
 */
#include "people/profile_dialogs.h"

#include "domain/company/country_dial_codes.h"
#include "ui/app_dialog.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tarvio {

namespace {

QLabel *dialogTitle(const QString &text, QWidget *parent)
{
    auto *title = new QLabel(text, parent);
    title->setObjectName(u"dialogTitle"_s);
    QFont font = title->font();
    font.setPixelSize(20);
    font.setBold(true);
    title->setFont(font);
    return title;
}

// Closes the dialog without passing a value, which both callers tell apart from a choice by
// testing isValid().
QPushButton *cancelButton(QWidget *dialog)
{
    auto *cancel = new QPushButton(u"Annulla"_s, dialog);
    cancel->setObjectName(u"cancelButton"_s);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { closeAppDialog(dialog); });
    return cancel;
}

} // namespace

QCoro::Task<std::optional<QString>> selectCallingCode(QWidget *context)
{
    auto *dialog = new QWidget;
    dialog->setObjectName(u"callingCodeDialog"_s);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(dialogTitle(u"Seleziona prefisso nazionale"_s, dialog));
    auto *list = new QListWidget(dialog);
    list->setFixedHeight(300);
    list->setMinimumWidth(280);
    for (const CountryDialCode &entry : countryDialCodes()) {
        auto *row = new QListWidgetItem(entry.code % u" - "_s % entry.country, list);
        // The row shows "code - country", so the bare code is kept as item data and the caller
        // never has to split the text.
        row->setData(Qt::UserRole, entry.code);
    }
    QObject::connect(list, &QListWidget::itemClicked, dialog, [dialog](QListWidgetItem *row) {
        closeAppDialog(dialog, row->data(Qt::UserRole));
    });
    layout->addWidget(list);
    layout->addWidget(cancelButton(dialog), 0, Qt::AlignRight);
    const QVariant chosen = co_await showAppDialog(context, dialog);
    if (!chosen.isValid())
        co_return std::nullopt;
    co_return chosen.toString();
}

QCoro::Task<std::optional<QDate>> pickDate(QWidget *context, QDate initial, QDate first, QDate last)
{
    auto *dialog = new QWidget;
    dialog->setObjectName(u"datePickerDialog"_s);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *calendar = new QCalendarWidget(dialog);
    calendar->setDateRange(first, last);
    // std::clamp needs first <= last, so callers must pass an ordered range. With a range of 1 to
    // 31 May, an initial date of 10 June opens on 31 May.
    calendar->setSelectedDate(std::clamp(initial, first, last));
    calendar->setGridVisible(false);
    layout->addWidget(calendar);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(cancelButton(dialog));
    auto *ok = new QPushButton(u"OK"_s, dialog);
    ok->setObjectName(u"okButton"_s);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog,
                     [dialog, calendar] { closeAppDialog(dialog, calendar->selectedDate()); });
    // Activating a day, by double click or Enter, answers at once; a single click just selects it
    // and leaves the answer to OK.
    QObject::connect(calendar, &QCalendarWidget::activated, dialog,
                     [dialog](QDate date) { closeAppDialog(dialog, date); });
    actions->addWidget(ok);
    layout->addLayout(actions);
    const QVariant chosen = co_await showAppDialog(context, dialog);
    if (!chosen.isValid())
        co_return std::nullopt;
    co_return chosen.toDate();
}

} // namespace tarvio
