#include "fuel/fuel_card_dialog.h"

#include "domain/company/user_message.h"
#include "domain/fuel/fuel_provider.h"
#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/page_parts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

QLabel *errorLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(u"fieldError"_s);
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, QColor(0xd3, 0x2f, 0x2f));
    label->setPalette(red);
    label->hide();
    return label;
}

void showError(QLabel *label, const std::optional<QString> &error)
{
    label->setText(error.value_or(QString()));
    label->setVisible(error.has_value());
}

} // namespace

FuelCardDialog::FuelCardDialog(FuelProvider &provider, QWidget *parent)
    : QWidget(parent), m_provider(&provider), m_nameError(errorLabel(this)), m_last4Error(errorLabel(this)),
      m_saveError(errorLabel(this)), m_saveButton(new BusyButton(u"Salva"_s, this))
{
    setObjectName(u"fuelCardDialog"_s);
    setMinimumWidth(360);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(headingLabel(u"Aggiungi carta carburante"_s, 16, this));

    const auto field = [this, column](const QString &label, const QString &name, QString FuelCardForm::*text,
                                      QLabel *error) {
        auto *edit = new QLineEdit;
        edit->setObjectName(name);
        connect(edit, &QLineEdit::textChanged, this, [this, text](const QString &typed) { m_form.*text = typed; });
        QWidget *box = labelledField(label, edit, this);
        column->addWidget(box);
        if (error)
            column->addWidget(error);
        return edit;
    };
    field(u"Nome carta"_s, u"cardNameField"_s, &FuelCardForm::name, m_nameError);
    field(u"Emittente"_s, u"issuerField"_s, &FuelCardForm::issuer, nullptr);
    QLineEdit *last4 = field(u"Ultime 4 cifre"_s, u"last4Field"_s, &FuelCardForm::last4, m_last4Error);
    last4->setMaxLength(4);
    last4->setInputMethodHints(Qt::ImhDigitsOnly);

    auto *active = new QCheckBox(u"Carta attiva"_s, this);
    active->setObjectName(u"activeSwitch"_s);
    active->setChecked(m_form.active);
    connect(active, &QCheckBox::toggled, this, [this](bool on) { m_form.active = on; });
    column->addWidget(active);
    column->addWidget(m_saveError);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(u"Annulla"_s, this);
    cancel->setObjectName(u"cancelButton"_s);
    connect(cancel, &QPushButton::clicked, this, [this] { closeAppDialog(this); });
    m_saveButton->setObjectName(u"saveCardButton"_s);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    buttons->addWidget(cancel);
    buttons->addWidget(m_saveButton);
    column->addLayout(buttons);
}

QCoro::Task<void> FuelCardDialog::save()
{
    showError(m_nameError, m_form.nameError());
    showError(m_last4Error, m_form.last4Error());
    m_saveError->hide();
    if (!m_form.isValid() || m_saveButton->isBusy() || !m_provider)
        co_return;
    QPointer<FuelCardDialog> self(this);
    m_saveButton->setBusy(true);
    std::optional<QString> failure;
    try {
        co_await m_provider->addOrUpdateCard(m_form.toCard());
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    if (!self)
        co_return;
    m_saveButton->setBusy(false);
    if (failure) {
        showError(m_saveError, u"Errore: "_s + *failure);
        co_return;
    }
    closeAppDialog(this, true);
}

} // namespace tarvio
