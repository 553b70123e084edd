/*
 * Asks for an address and a time of day, filled in from an event, and hands both back to an
 * awaiting caller. `collect` shows the form and suspends; the save button and Return in the
 * address field both run `save`, which closes the dialog with a two-element list that `collect`
 * unpacks.
 */
#include "calendar/meeting_point_dialog.h"

#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/dialog_frame.h"
#include "ui/form_field.h"
#include "ui/icons.h"
#include "ui/material_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

MeetingPointDialog::MeetingPointDialog(const Event &event, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"meetingPointDialog"_s);
    const DialogFrame frame = buildDialogFrame(u"Aggiungi punto di ritrovo"_s, u"Salva"_s, this);
    m_address = new FormField(u"Indirizzo del punto di ritrovo"_s, [](const QString &text) -> std::optional<QString> {
        if (text.trimmed().isEmpty())
            return u"Inserisci un indirizzo valido"_s;
        return std::nullopt;
    }, this);
    m_address->edit()->setObjectName(u"meetingAddressEdit"_s);
    m_address->setText(event.location.value_or(QString()).trimmed());
    frame.content->addWidget(m_address);

    auto *timeRow = new QHBoxLayout;
    timeRow->setSpacing(12);
    auto *clock = new QLabel(this);
    clock->setPixmap(materialIconPixmap(installedMaterialGlyph(icons::accessTime), 24,
                                        palette().color(QPalette::Text)));
    timeRow->addWidget(clock);
    timeRow->addWidget(new QLabel(u"Orario ritrovo"_s, this), 1);
    const QTime start = event.start.toLocalTime().time();
    // Seconds are dropped because the field shows only HH:mm: a start at 18:30:45 becomes
    // 18:30:00, so the saved time carries nothing the user cannot see.
    m_time = new QTimeEdit(QTime(start.hour(), start.minute()), this);
    m_time->setObjectName(u"meetingTimeEdit"_s);
    m_time->setDisplayFormat(u"HH:mm"_s);
    timeRow->addWidget(m_time);
    frame.content->addLayout(timeRow);

    connect(frame.save, &QPushButton::clicked, this, &MeetingPointDialog::save);
    connect(m_address->edit(), &QLineEdit::returnPressed, this, &MeetingPointDialog::save);
}

QLineEdit *MeetingPointDialog::addressEdit() const
{
    return m_address->edit();
}

QString MeetingPointDialog::errorText() const
{
    return m_address->errorText();
}

void MeetingPointDialog::save()
{
    // An address of blanks alone fails the field's validator, and the dialog then stays open.
    if (!m_address->validate())
        return;
    // `collect` reads these by position, address first and time second, so both places must change
    // together.
    closeAppDialog(this, QVariantList{m_address->text().trimmed(), m_time->time()});
}

QCoro::Task<std::optional<MeetingPointDialog::Result>> MeetingPointDialog::collect(QWidget *context, Event event)
{
    const QVariant result = co_await showAppDialog(context, new MeetingPointDialog(event));
    // A valid result comes from `save`, so the list is known to hold both values below.
    if (!result.isValid())
        co_return std::nullopt;
    const QVariantList values = result.toList();
    co_return Result{values.at(0).toString(), values.at(1).toTime()};
}

} // namespace tarvio
