#include "calendar/meeting_point_dialog.h"

#include "calendar/calendar_icons.h"
#include "ui/app_dialog.h"
#include "ui/material_icon.h"
#include "ui/page_parts.h"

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
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel *title = headingLabel(u"Aggiungi punto di ritrovo"_s, 16, this);
    title->setObjectName(u"dialogTitle"_s);
    layout->addWidget(title);
    layout->addSpacing(8);

    m_address = new QLineEdit(event.location.value_or(QString()).trimmed(), this);
    m_address->setObjectName(u"meetingAddressEdit"_s);
    layout->addWidget(labelledField(u"Indirizzo del punto di ritrovo"_s, m_address, this));
    m_error = new QLabel(this);
    m_error->setObjectName(u"meetingAddressError"_s);
    m_error->setStyleSheet(u"color: #D32F2F;"_s);
    m_error->hide();
    layout->addWidget(m_error);
    layout->addSpacing(4);

    auto *timeRow = new QHBoxLayout;
    timeRow->setSpacing(12);
    auto *clock = new QLabel(this);
    clock->setPixmap(materialIconPixmap(installedMaterialGlyph(calendar_icons::kClock), 24,
                                        palette().color(QPalette::Text)));
    timeRow->addWidget(clock);
    timeRow->addWidget(new QLabel(u"Orario ritrovo"_s, this), 1);
    m_time = new QTimeEdit(QTime(event.start.toLocalTime().time().hour(), event.start.toLocalTime().time().minute()), this);
    m_time->setObjectName(u"meetingTimeEdit"_s);
    m_time->setDisplayFormat(u"HH:mm"_s);
    timeRow->addWidget(m_time);
    layout->addLayout(timeRow);
    layout->addSpacing(16);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(u"Annulla"_s, this);
    cancel->setObjectName(u"cancelButton"_s);
    cancel->setFlat(true);
    auto *save = new QPushButton(u"Salva"_s, this);
    save->setObjectName(u"saveButton"_s);
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { closeAppDialog(this); });
    connect(save, &QPushButton::clicked, this, &MeetingPointDialog::save);
    connect(m_address, &QLineEdit::returnPressed, this, &MeetingPointDialog::save);
}

QString MeetingPointDialog::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

void MeetingPointDialog::save()
{
    const QString address = m_address->text().trimmed();
    if (address.isEmpty()) {
        m_error->setText(u"Inserisci un indirizzo valido"_s);
        m_error->show();
        return;
    }
    closeAppDialog(this, QVariantList{address, m_time->time()});
}

QCoro::Task<std::optional<MeetingPointDialog::Result>> MeetingPointDialog::collect(QWidget *context, Event event)
{
    const QVariant result = co_await showAppDialog(context, new MeetingPointDialog(event));
    if (!result.isValid())
        co_return std::nullopt;
    const QVariantList values = result.toList();
    co_return Result{values.at(0).toString(), values.at(1).toTime()};
}

} // namespace tarvio
