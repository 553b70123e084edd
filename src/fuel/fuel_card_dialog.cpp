/*
 * Builds the dialog for a new fuel card and writes the card on save. The inputs copy each change
 * into m_form, so save reads the form and not the widgets. save shows the check results, turns the
 * form into a FuelCard and leaves the write and the closing to saveAndClose.
 */
#include "fuel/fuel_card_dialog.h"

#include "ui/switch_button.h"

#include "domain/fuel/fuel_provider.h"
#include "ui/busy_button.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_save.h"
#include "ui/form_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

FuelCardDialog::FuelCardDialog(FuelProvider &provider, QWidget *parent) : QWidget(parent), m_provider(&provider)
{
    setObjectName(u"fuelCardDialog"_s);
    setMinimumWidth(360);
    const DialogFrame frame = buildDialogFrame(u"Aggiungi carta carburante"_s, u"Salva"_s, this);
    m_fields = frame.content;
    m_saveButton = frame.save;
    m_saveButton->setObjectName(u"saveCardButton"_s);

    m_name = addField(u"Nome carta"_s, u"cardNameField"_s, &FuelCardForm::name);
    addField(u"Emittente"_s, u"issuerField"_s, &FuelCardForm::issuer);
    m_last4 = addField(u"Ultime 4 cifre"_s, u"last4Field"_s, &FuelCardForm::last4);
    m_last4->edit()->setMaxLength(4);
    // The hint only steers on-screen keyboards; letters can still be typed, so the text is checked
    // again through last4Error on save.
    m_last4->edit()->setInputMethodHints(Qt::ImhDigitsOnly);

    auto *activeRow = new QWidget(this);
    auto *activeLine = new QHBoxLayout(activeRow);
    activeLine->setContentsMargins(0, 0, 0, 0);
    auto *activeLabel = new QLabel(u"Carta attiva"_s, activeRow);
    auto *active = new SwitchButton(activeRow);
    active->setObjectName(u"activeSwitch"_s);
    active->setAccessibleName(u"Carta attiva"_s);
    // Starting from the form's own value keeps switch and form in step before the first toggle.
    active->setChecked(m_form.active);
    activeLabel->setBuddy(active);
    connect(active, &SwitchButton::toggled, this, [this](bool on) { m_form.active = on; });
    activeLine->addWidget(activeLabel, 1);
    activeLine->addWidget(active);
    m_fields->addWidget(activeRow);

    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
}

// The member pointer names the form text that the field writes to, so one function serves all the
// text fields.
FormField *FuelCardDialog::addField(const QString &caption, const QString &name, QString FuelCardForm::*text)
{
    auto *field = new FormField(caption, this);
    field->edit()->setObjectName(name);
    connect(field->edit(), &QLineEdit::textChanged, this, [this, text](const QString &typed) { m_form.*text = typed; });
    m_fields->addWidget(field);
    return field;
}

// A failed save shows its error in the dialog's message bar and keeps the dialog open.
QCoro::Task<void> FuelCardDialog::save()
{
    // Both errors are set before the early return, so the user sees them together.
    m_name->setError(m_form.nameError());
    m_last4->setError(m_form.last4Error());
    // The busy check keeps a second click from starting another write, and m_provider is null once
    // the provider has been destroyed.
    if (!m_form.isValid() || m_saveButton->isBusy() || !m_provider)
        co_return;
    FuelProvider *provider = m_provider;
    const FuelCard card = m_form.toCard();
    // The write is named before the co_await: GCC 12 destroys a lambda written inside a co_await
    // expression twice, and what it captured with it.
    std::function<QCoro::Task<void>()> write = [provider, card] { return provider->addOrUpdateCard(card); };
    co_await saveAndClose(this, m_saveButton, std::move(write));
}

} // namespace tarvio
