/*
 * Builds the form for one refuelling and saves it as a fuel entry. The inputs copy each change
 * into m_form, and save builds the entry from that form and the signed-in user's id. Receipt files
 * are uploaded before the entry exists: each finished upload is reported to m_receipts and its
 * address put into the form, and keep is called on m_receipts once the entry has been written.
 * showChecks stands between the button and the write.
 */
#include "fuel/fuel_entry_sheet.h"

#include "backend/backend.h"
#include "domain/fuel/fuel_figures.h"
#include "domain/fuel/fuel_provider.h"
#include "domain/fuel/fuel_receipts.h"
#include "shell/app_context.h"
#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_save.h"
#include "ui/form_field.h"
#include "ui/icons.h"
#include "ui/material_icon.h"
#include "ui/notice_box.h"
#include "ui/page_parts.h"
#include "ui/status_colors.h"
#include "ui/upload_button.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// Equal stretch factors give both widgets the same share of the spare width.
QHBoxLayout *sideBySide(QWidget *left, QWidget *right)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(left, 1);
    row->addWidget(right, 1);
    return row;
}

} // namespace

FuelEntrySheet::FuelEntrySheet(AppContext &context, FuelProvider &provider, QWidget *parent)
    : QWidget(parent),
      m_context(context),
      m_provider(&provider),
      m_receipts(new FuelReceipts(context.backend(), provider.companyId(), this))
{
    setObjectName(u"fuelEntrySheet"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(dialogTitle(u"Nuovo rifornimento"_s, this));

    auto *fuelType = new QComboBox;
    fuelType->setObjectName(u"fuelTypeChoice"_s);
    for (const FuelChoice &choice : FuelEntryForm::fuelTypes())
        fuelType->addItem(choice.label, choice.value);
    // findData gives -1 for a value that is not offered, which leaves the box without a choice.
    // The signal is connected afterwards, so this first choice is not written back to the form.
    fuelType->setCurrentIndex(fuelType->findData(m_form.fuelType));
    connect(fuelType, &QComboBox::currentIndexChanged, this, [this, fuelType] {
        const QString value = fuelType->currentData().toString();
        // A box without a choice has no data, so the form falls back to diesel instead of an empty
        // fuel type.
        m_form.fuelType = value.isEmpty() ? u"diesel"_s : value;
    });
    auto *date = new QDateEdit(m_form.date.date());
    date->setObjectName(u"dateField"_s);
    date->setCalendarPopup(true);
    date->setLocale(QLocale(QLocale::Italian, QLocale::Italy));
    date->setDisplayFormat(u"d MMM yyyy"_s);
    const QDateTime now = QDateTime::currentDateTime();
    // The range is worked out once, when the form is built: 365 days back and 365 days ahead of
    // that day.
    date->setDateRange(now.addDays(-365).date(), now.addDays(365).date());
    // The form keeps a date-time, so a picked day is stored as its local midnight.
    connect(date, &QDateEdit::dateChanged, this, [this](QDate day) { m_form.date = QDateTime(day, QTime(0, 0)); });
    column->addLayout(sideBySide(labelledField(u"Carburante"_s, fuelType, this), labelledField(u"Data"_s, date, this)));

    auto *region = new QComboBox;
    region->setObjectName(u"regionChoice"_s);
    region->addItems(FuelEntryForm::regions());
    region->setCurrentText(m_form.region);
    connect(region, &QComboBox::currentTextChanged, this, [this](const QString &text) { m_form.region = text; });
    QWidget *regionBox = labelledField(u"Regione commessa"_s, region, this);
    // The region is a plain combo box and not a FormField, so it needs an error label of its own,
    // hidden until showChecks has something to say.
    m_regionError = new QLabel(regionBox);
    m_regionError->setObjectName(u"fieldError"_s);
    m_regionError->setWordWrap(true);
    setTextColor(m_regionError, statusColors::red700);
    m_regionError->hide();
    regionBox->layout()->addWidget(m_regionError);
    column->addWidget(regionBox);

    column->addLayout(sideBySide(numberField(u"Litri"_s, u"liters"_s, &FuelEntryForm::litersText),
                                 numberField(u"Prezzo/L"_s, u"price"_s, &FuelEntryForm::priceText)));
    column->addLayout(sideBySide(numberField(u"Km coperti"_s, u"km"_s, &FuelEntryForm::kmText),
                                 numberField(u"Pedaggi (€)"_s, u"tolls"_s, &FuelEntryForm::tollText)));
    // Both rows ask m_receipts for their upload folder, so it has to exist by now; the initialiser
    // list creates it.
    column->addWidget(buildReceiptRow(true));
    column->addWidget(buildReceiptRow(false));

    m_cardChoice = new QComboBox;
    m_cardChoice->setObjectName(u"cardChoice"_s);
    // "Nessuna" carries an empty id, which the handler below turns into no card at all.
    m_cardChoice->addItem(u"Nessuna"_s, QString());
    // The choices are filled from the cards the provider holds at this moment.
    for (const FuelCard &card : provider.cards())
        m_cardChoice->addItem(cardChoiceLabel(card), card.id);
    connect(m_cardChoice, &QComboBox::currentIndexChanged, this, [this] {
        const QString id = m_cardChoice->currentData().toString();
        m_form.cardId = id.isEmpty() ? std::nullopt : std::optional(id);
    });
    column->addWidget(labelledField(u"Carta carburante"_s, m_cardChoice, this));

    auto *notes = new QPlainTextEdit;
    notes->setObjectName(u"notesField"_s);
    notes->setFixedHeight(notes->fontMetrics().lineSpacing() * 2 + 16);
    // Tab moves on to the next field instead of putting a tab character into the notes.
    notes->setTabChangesFocus(true);
    connect(notes, &QPlainTextEdit::textChanged, this, [this, notes] { m_form.notes = notes->toPlainText(); });
    column->addWidget(labelledField(u"Note (opzionale)"_s, notes, this));

    m_saveError = new NoticeBox(NoticeBox::Kind::Error, this);
    m_saveError->setObjectName(u"saveError"_s);
    m_saveError->hide();
    column->addWidget(m_saveError);
    m_saveButton = new BusyButton(u"Salva rifornimento"_s, this);
    m_saveButton->setObjectName(u"saveEntryButton"_s);
    m_saveButton->setIcon(materialIcon(installedMaterialGlyph(icons::save), palette().color(QPalette::ButtonText)));
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    column->addWidget(m_saveButton);
    column->addStretch(1);
}

FuelEntrySheet::~FuelEntrySheet() = default;

FormField *FuelEntrySheet::numberField(const QString &caption, const QString &name, QString FuelEntryForm::*text)
{
    auto *field = new FormField(caption, this);
    field->edit()->setObjectName(name + u"Field"_s);
    field->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(field->edit(), &QLineEdit::textChanged, this, [this, text](const QString &typed) { m_form.*text = typed; });
    // showChecks looks the fields up by the same short names and uses the result without a null
    // test, so a renamed key must change in both places. "liters" is the key, "litersField" the
    // object name.
    m_numberFields.insert(name, field);
    return field;
}

QWidget *FuelEntrySheet::buildReceiptRow(bool fuel)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *number = new FormField(fuel ? u"N. ricevuta carburante"_s : u"N. ricevuta pedaggio"_s, row);
    number->edit()->setObjectName(fuel ? u"fuelReceiptNumberField"_s : u"tollReceiptNumberField"_s);
    connect(number->edit(), &QLineEdit::textChanged, this, [this, fuel](const QString &typed) {
        (fuel ? m_form.fuelReceiptNumber : m_form.tollReceiptNumber) = typed;
    });
    layout->addWidget(number, 1);
    const FuelReceipts::Kind kind = fuel ? FuelReceipts::Kind::Fuel : FuelReceipts::Kind::Toll;
    // An upload can finish after the form has closed, so the callback holds guarded pointers. The
    // backend is captured separately because it could not be reached through a sheet that is gone.
    QPointer<FuelEntrySheet> self(this);
    QPointer<Backend> backend(&m_context.backend());
    auto *upload = new UploadButton(
        m_context.backend(), fuel ? u"Allega ricevuta carburante"_s : u"Allega ricevuta pedaggio"_s,
        m_receipts->folder(kind),
        [self, backend, kind, fuel](const QString &url) {
            // A file that arrives after the form closed belongs to no entry.
            if (!self) {
                FuelReceipts::removeFiles(backend, {url});
                return;
            }
            // m_receipts hears of every file that arrives, while the form keeps only the latest
            // address of each kind, so a second upload replaces the first there.
            self->m_receipts->uploaded(kind, url);
            (fuel ? self->m_form.fuelReceiptUrl : self->m_form.tollReceiptUrl) = url;
        },
        &m_context.filePicker(), row);
    upload->setObjectName(fuel ? u"fuelReceiptUpload"_s : u"tollReceiptUpload"_s);
    upload->setMinimumHeight(number->edit()->minimumHeight());
    layout->addWidget(upload, 1, Qt::AlignBottom);
    return row;
}

// Runs all the checks and hands each result to its field, including the empty ones, instead of
// stopping at the first error. Returns true only if none of them reports one.
bool FuelEntrySheet::showChecks()
{
    const std::optional<QString> regionError = m_form.regionError();
    m_regionError->setText(regionError.value_or(QString()));
    m_regionError->setVisible(regionError.has_value());
    const QList<std::pair<QString, std::optional<QString>>> checks{
        {u"liters"_s, m_form.litersError()}, {u"price"_s, m_form.priceError()},
        {u"km"_s, m_form.kmError()},         {u"tolls"_s, m_form.tollError()},
    };
    bool valid = !regionError;
    for (const auto &[name, error] : checks) {
        m_numberFields.value(name)->setError(error);
        valid = valid && !error;
    }
    return valid;
}

QCoro::Task<void> FuelEntrySheet::save()
{
    m_saveError->hide();
    // The order matters: showChecks changes what the fields display, so it is skipped while a
    // write is still running. The provider is tested last and may have been destroyed in the
    // meantime.
    if (m_saveButton->isBusy() || !showChecks() || !m_provider)
        co_return;
    const std::optional<User> &user = m_context.backend().accounts().currentUser();
    // The entry is a copy made before the wait, so typing during the write does not change what is
    // stored. Without a signed-in user it is built with no user id.
    const FuelEntry entry = m_form.toEntry(user ? std::optional(user->uid) : std::nullopt);
    FuelProvider *provider = m_provider;
    // The write is named before the co_await: GCC 12 destroys a lambda written inside a co_await
    // expression twice, and what it captured with it.
    std::function<QCoro::Task<void>()> write = [provider, entry] { return provider->addOrUpdateEntry(entry); };
    SaveShown shown;
    // The notice box is passed along so that a failed write can be reported inside the form.
    shown.notice = m_saveError;
    // A local copy of the pointer lets the callback do without capturing the sheet itself.
    FuelReceipts *receipts = m_receipts;
    shown.finished = [receipts](bool saved) {
        // After a failed write keep is not called, so the files are not marked as belonging to a
        // saved entry.
        if (saved)
            receipts->keep();
    };
    co_await saveAndClose(this, m_saveButton, std::move(write), std::move(shown));
}

} // namespace tarvio
