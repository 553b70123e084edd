/*
 * Builds the invitation form, loads the groups it can assign, and sends the invitation, then
 * offers the resulting link to copy or share. The constructor creates the widgets, brings them in
 * line with the initial state and starts loadGroups. From then on the members hold the truth:
 * handlers change m_channel, m_groupId, m_link or a busy flag, and the refresh methods, setSending
 * and showLink carry that to the widgets. send() validates, takes a snapshot of the form and waits
 * for the backend. The three coroutines watch the dialog through a QPointer, since it may be
 * destroyed while they are suspended.
 */
#include "people/invite_employee_dialog.h"

#include "backend/backend.h"
#include "domain/company/feature_flags_provider.h"
#include "domain/company/user_message.h"
#include "domain/people/employee_service.h"
#include "protocol/backend_error.h"
#include "shell/app_context.h"
#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/contact_picker.h"
#include "ui/dialog_frame.h"
#include "ui/form_field.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/loading_widget.h"
#include "ui/material_icon.h"
#include "ui/notice_box.h"
#include "ui/snack_bar.h"
#include "ui/status_colors.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

const QColor &kAmber = statusColors::amber500;

LoadingWidget *smallSpinner(int side, QWidget *parent)
{
    auto *spinner = new LoadingWidget(parent);
    spinner->setFixedSize(side, side);
    return spinner;
}

// WindowText is the palette role a QLabel draws its text with. The label starts hidden, so it
// takes no room in the layout until checkFields shows it.
QLabel *errorLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, statusColors::red700);
    label->setPalette(palette);
    label->hide();
    return label;
}

// A field with something at the end of its row, the caption and messages staying above and below.
QWidget *withTrailing(FormField *field, QWidget *trailing, QWidget *spinner, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field, 1);
    // The trailing button and the spinner both have a place in the row, but refreshContactButtons
    // shows at most one of them at a time.
    layout->addWidget(trailing, 0, Qt::AlignBottom);
    layout->addWidget(spinner, 0, Qt::AlignBottom);
    return row;
}

} // namespace

// The builders must run before the refresh calls at the end, because those dereference widgets
// from several sections without checking them. loadGroups comes last: it runs at once up to its
// first suspension and needs the finished form.
InviteEmployeeDialog::InviteEmployeeDialog(AppContext &context, bool addressBookAllowed, QWidget *parent)
    : QWidget(parent), m_context(context), m_addressBookAllowed(addressBookAllowed)
{
    setObjectName(u"inviteEmployeeDialog"_s);
    setMinimumWidth(420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(dialogTitle(u"Invita dipendente"_s, this));
    m_errorBox = new NoticeBox(NoticeBox::Kind::Error, this);
    m_errorBox->setObjectName(u"inviteErrorBox"_s);
    m_errorBox->hide();
    column->addWidget(m_errorBox);
    m_name = new FormField(u"Nome"_s, this);
    m_surname = new FormField(u"Cognome"_s, this);
    column->addWidget(m_name);
    column->addWidget(m_surname);
    column->addWidget(buildGroupSelector());
    column->addWidget(new QLabel(u"Canale di invio"_s, this));
    m_channelBox = new QComboBox(this);
    m_channelBox->setObjectName(u"channelBox"_s);
    m_channelBox->addItem(u"Email"_s, u"email"_s);
    m_channelBox->addItem(u"SMS"_s, u"sms"_s);
    m_channelBox->addItem(u"WhatsApp"_s, u"whatsapp"_s);
    // Index 1 is SMS, the value m_channel starts with. Reordering the items or changing that
    // default means changing both, as nothing here derives one from the other.
    m_channelBox->setCurrentIndex(1);
    m_channelBox->setMinimumHeight(36);
    connect(m_channelBox, &QComboBox::activated, this,
            [this](int index) { setChannel(m_channelBox->itemData(index).toString()); });
    column->addWidget(m_channelBox);
    column->addWidget(buildContactFields());
    column->addWidget(new QLabel(u"Messaggio personalizzato (opzionale)"_s, this));
    m_message = new QPlainTextEdit(this);
    m_message->setObjectName(u"customMessage"_s);
    m_message->setPlaceholderText(u"Verrà aggiunto al testo dell'invito"_s);
    // Room for three lines plus 16 pixels for frame and margins: with a line spacing of 17 the box
    // is 3 * 17 + 16 = 67 pixels high.
    m_message->setFixedHeight(m_message->fontMetrics().lineSpacing() * 3 + 16);
    column->addWidget(m_message);
    column->addWidget(buildLinkSection());
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    m_close = new QPushButton(u"Chiudi"_s, this);
    m_close->setObjectName(u"closeButton"_s);
    m_send = new BusyButton(u"Invia invito"_s, this);
    m_send->setObjectName(u"sendButton"_s);
    m_send->setDefault(true);
    actions->addWidget(m_close);
    actions->addWidget(m_send);
    column->addLayout(actions);
    connect(m_close, &QPushButton::clicked, this, [this] { closeAppDialog(this); });
    connect(m_send, &QPushButton::clicked, this, [this] { send(); });
    // The flag can change while the dialog is open, so the buttons follow it live. Having the
    // dialog as receiver ends the connection when it is destroyed.
    connect(&context.holder<FeatureFlagsProvider>(), &FeatureFlagsProvider::changed, this,
            &InviteEmployeeDialog::refreshContactButtons);
    refreshContactFields();
    refreshContactButtons();
    refreshGroups();
    loadGroups();
}

// Creates the three alternatives for the group area, a loading row, a notice and the selector,
// stacked in one box. refreshGroups decides which one is visible.
QWidget *InviteEmployeeDialog::buildGroupSelector()
{
    auto *box = new QWidget(this);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    m_groupsLoadingRow = new QWidget(box);
    auto *loading = new QHBoxLayout(m_groupsLoadingRow);
    loading->setContentsMargins(0, 0, 0, 0);
    loading->addWidget(smallSpinner(18, m_groupsLoadingRow));
    loading->addWidget(new QLabel(u"Caricamento gruppi..."_s, m_groupsLoadingRow), 1);
    m_noGroups = new QLabel(u"Nessun gruppo disponibile. Crea un gruppo prima di inviare inviti."_s, box);
    m_noGroups->setObjectName(u"noGroupsNotice"_s);
    m_noGroups->setWordWrap(true);
    m_noGroups->setContentsMargins(12, 10, 12, 10);
    // The selector matches the object name set above, so the two must stay the same. Alpha 26 of
    // 255 is about 10% opacity; HexArgb writes it first, as #1a followed by the colour, where the
    // plain name() would drop it.
    m_noGroups->setStyleSheet(u"QLabel#noGroupsNotice { background: %1; border-radius: 8px; }"_s.arg(
        QColor(kAmber.red(), kAmber.green(), kAmber.blue(), 26).name(QColor::HexArgb)));
    m_groupChoice = new QWidget(box);
    auto *choice = new QVBoxLayout(m_groupChoice);
    choice->setContentsMargins(0, 0, 0, 0);
    choice->addWidget(new QLabel(u"Assegna al gruppo"_s, m_groupChoice));
    m_groupBox = new QComboBox(m_groupChoice);
    m_groupBox->setObjectName(u"groupBox"_s);
    m_groupBox->setMinimumHeight(36);
    // activated fires for a choice made by the user, not for setCurrentIndex, so refilling the box
    // in refreshGroups cannot overwrite m_groupId. The error goes away at once instead of waiting
    // for the next check.
    connect(m_groupBox, &QComboBox::activated, this, [this](int index) {
        m_groupId = m_groupBox->itemData(index).toString();
        m_groupError->hide();
    });
    choice->addWidget(m_groupBox);
    m_groupError = errorLabel(m_groupChoice);
    m_groupError->setObjectName(u"groupError"_s);
    choice->addWidget(m_groupError);
    layout->addWidget(m_groupsLoadingRow);
    layout->addWidget(m_noGroups);
    layout->addWidget(m_groupChoice);
    return box;
}

QToolButton *InviteEmployeeDialog::contactButton(bool forEmail)
{
    QToolButton *button =
        iconToolButton(forEmail ? u"emailContactButton"_s : u"phoneContactButton"_s,
                       forEmail ? icons::contactMail : icons::contactPhone, palette().color(QPalette::ButtonText),
                       forEmail ? u"Scegli email dalla rubrica"_s : u"Scegli numero dalla rubrica"_s, this);
    connect(button, &QToolButton::clicked, this, [this, forEmail] { pickContact(forEmail); });
    return button;
}

QWidget *InviteEmployeeDialog::buildContactFields()
{
    auto *box = new QWidget(this);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    m_email = new FormField(u"Email destinatario"_s, box);
    m_email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_emailContact = contactButton(true);
    m_emailPicking = smallSpinner(18, box);
    m_emailRow = withTrailing(m_email, m_emailContact, m_emailPicking, box);
    m_phoneRow = new QWidget(box);
    auto *phone = new QHBoxLayout(m_phoneRow);
    phone->setContentsMargins(0, 0, 0, 0);
    auto *codeColumn = new QVBoxLayout;
    codeColumn->addWidget(new QLabel(u"Prefisso"_s, m_phoneRow));
    m_callingCode = new QComboBox(m_phoneRow);
    m_callingCode->setObjectName(u"callingCodeBox"_s);
    m_callingCode->addItems(inviteCallingCodes());
    // This takes effect because "+39" is expected among the listed codes; otherwise the box would
    // stay on its first entry.
    m_callingCode->setCurrentText(u"+39"_s);
    m_callingCode->setMinimumHeight(36);
    codeColumn->addWidget(m_callingCode);
    // Keeps the prefix box at the top when the phone field beside it grows taller, for example
    // with an error message.
    codeColumn->addStretch(1);
    m_phone = new FormField(u"Numero di telefono"_s, m_phoneRow);
    m_phone->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_phoneContact = contactButton(false);
    m_phonePicking = smallSpinner(18, m_phoneRow);
    // Stretch factors 2 and 3 give the prefix about two fifths of the width and the number three
    // fifths, as far as minimum sizes allow.
    phone->addLayout(codeColumn, 2);
    phone->addWidget(withTrailing(m_phone, m_phoneContact, m_phonePicking, m_phoneRow), 3);
    layout->addWidget(m_emailRow);
    layout->addWidget(m_phoneRow);
    return box;
}

QWidget *InviteEmployeeDialog::buildLinkSection()
{
    m_linkSection = new QWidget(this);
    m_linkSection->setObjectName(u"linkSection"_s);
    auto *layout = new QVBoxLayout(m_linkSection);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *heading = new QLabel(u"Link generato:"_s, m_linkSection);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    m_linkLabel = new QLabel(m_linkSection);
    m_linkLabel->setObjectName(u"inviteLinkText"_s);
    m_linkLabel->setWordWrap(true);
    m_linkLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont small = m_linkLabel->font();
    small.setPixelSize(13);
    m_linkLabel->setFont(small);
    const QColor text = palette().color(QPalette::ButtonText);
    m_copy = new QPushButton(materialIcon(installedMaterialGlyph(icons::contentCopy), text, 18), u"Copia link"_s,
                             m_linkSection);
    m_copy->setObjectName(u"copyLinkButton"_s);
    m_copy->setFlat(true);
    m_share =
        new QPushButton(materialIcon(installedMaterialGlyph(icons::share), text, 18), u"Condividi"_s, m_linkSection);
    m_share->setObjectName(u"shareButton"_s);
    m_share->setFlat(true);
    connect(m_copy, &QPushButton::clicked, this, &InviteEmployeeDialog::copyLink);
    connect(m_share, &QPushButton::clicked, this, &InviteEmployeeDialog::shareLink);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_copy);
    buttons->addWidget(m_share);
    buttons->addStretch(1);
    layout->addWidget(heading);
    layout->addWidget(m_linkLabel);
    layout->addLayout(buttons);
    // Hidden until showLink finds a link that is not empty.
    m_linkSection->hide();
    return m_linkSection;
}

// Serves both the combo box handler and outside callers. Setting the index does not emit
// activated, so this does not call itself again. A channel the box does not list gives index -1,
// an empty selection, and refreshContactFields then shows the phone row.
void InviteEmployeeDialog::setChannel(const QString &channel)
{
    m_channel = channel;
    m_channelBox->setCurrentIndex(m_channelBox->findData(channel));
    refreshContactFields();
}

void InviteEmployeeDialog::setCallingCode(const QString &code)
{
    // The box is not editable, so a code missing from its list leaves the current prefix
    // unchanged.
    m_callingCode->setCurrentText(code);
}

// Anything but "email" counts as a phone channel, which covers both SMS and WhatsApp. Errors are
// cleared on both fields, or an old one would reappear when the user switches back. The typed text
// is kept.
void InviteEmployeeDialog::refreshContactFields()
{
    const bool email = m_channel == u"email";
    m_emailRow->setVisible(email);
    m_phoneRow->setVisible(!email);
    m_email->setError(std::nullopt);
    m_phone->setError(std::nullopt);
}

// While a contact is being picked, both rows swap their button for a spinner. If the address book
// is not offered, neither appears, even during a pick.
void InviteEmployeeDialog::refreshContactButtons()
{
    const bool offered =
        m_addressBookAllowed && m_context.holder<FeatureFlagsProvider>().isFeatureEnabled(u"importContacts"_s);
    for (QToolButton *button : {m_emailContact, m_phoneContact})
        button->setVisible(offered && !m_pickingContact);
    for (QWidget *spinner : {m_emailPicking, m_phonePicking})
        spinner->setVisible(offered && m_pickingContact);
}

// Exactly one of the three parts is visible: the loading row while loading, then the notice for an
// empty list or the selector for a filled one.
void InviteEmployeeDialog::refreshGroups()
{
    m_groupsLoadingRow->setVisible(m_groupsLoading);
    m_noGroups->setVisible(!m_groupsLoading && m_groups.isEmpty());
    m_groupChoice->setVisible(!m_groupsLoading && !m_groups.isEmpty());
    // Clearing and refilling moves the current index on the way; the blocker keeps the box's
    // signals silent until the chosen group is selected again.
    const QSignalBlocker quiet(m_groupBox);
    m_groupBox->clear();
    for (const GroupOption &group : std::as_const(m_groups))
        m_groupBox->addItem(group.name, group.id);
    // findData answers -1 for an id that is not in the list, so the box then shows no selection.
    m_groupBox->setCurrentIndex(m_groupId ? m_groupBox->findData(*m_groupId) : -1);
}

QCoro::Task<void> InviteEmployeeDialog::loadGroups()
{
    // Becomes null if the dialog is destroyed during the wait. It must be tested after resuming
    // and before touching a member, in the catch block too.
    QPointer<InviteEmployeeDialog> self(this);
    try {
        const QList<GroupOption> groups = co_await EmployeeService(m_context.backend()).inviteGroups();
        if (!self)
            co_return;
        m_groups = groups;
        // Preselects the first group, so a user who accepts it need not open the box. A choice
        // that is already set is kept.
        if (!m_groups.isEmpty() && !m_groupId)
            m_groupId = m_groups.first().id;
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_groups.clear();
        // A message already on display is not replaced. isHidden reads the box's own flag, so it
        // also works before the dialog is on screen, when isVisible would be false.
        if (m_errorBox->isHidden())
            setError(u"Impossibile caricare i gruppi: "_s + userMessage(error, OtherErrorWords::Plain));
    }
    // Reached after success and failure alike; otherwise send would keep asking the user to wait.
    // After a failure the list is empty, so the notice about missing groups appears.
    m_groupsLoading = false;
    refreshGroups();
    Q_EMIT groupsLoaded();
}

InviteForm InviteEmployeeDialog::currentForm() const
{
    // The values are matched to InviteForm's members by position, and as strings they would still
    // compile if swapped. They go in untrimmed, and both email and phone are included whatever the
    // channel.
    return {m_name->text(),         m_surname->text(),   m_channel,
            m_email->text(),        m_callingCode->currentText(), m_phone->text(),
            m_message->toPlainText(), m_groupId.value_or(QString())};
}

// Checks the fields without stopping at the first failure, so the user sees the errors together.
// The surname is not required.
bool InviteEmployeeDialog::checkFields()
{
    bool valid = true;
    const auto check = [&valid](FormField *field, const std::optional<QString> &error) {
        field->setError(error);
        valid = valid && !error;
    };
    check(m_name, m_name->text().trimmed().isEmpty() ? std::optional(u"Obbligatorio"_s) : std::nullopt);
    if (m_channel == u"email") {
        const QString email = m_email->text().trimmed();
        // Blank text gives the first message and "anna" the second, while "anna@example" passes:
        // the only format rule here is the "@".
        check(m_email, email.isEmpty()        ? std::optional(u"Inserisci un email valida"_s)
                       : !email.contains(u'@') ? std::optional(u"Email non valida"_s)
                                               : std::nullopt);
    } else {
        check(m_phone, m_phone->text().trimmed().isEmpty() ? std::optional(u"Inserisci il numero di telefono"_s)
                                                           : std::nullopt);
    }
    // While groups are loading there is nothing to judge, so this part is skipped and send reports
    // the wait itself.
    if (!m_groupsLoading) {
        const bool noGroup = m_groups.isEmpty() || !m_groupId || m_groupId->trimmed().isEmpty();
        m_groupError->setText(m_groups.isEmpty() ? u"Crea prima un gruppo"_s : u"Seleziona un gruppo"_s);
        m_groupError->setVisible(noGroup && !m_groups.isEmpty());
        // An empty list does not fail the check: noGroup is true, but valid keeps its value, so
        // send goes on and explains the problem in a snack bar.
        valid = valid && (!noGroup || m_groups.isEmpty());
    }
    return valid;
}

// No value clears and hides the box. An empty string still counts as a value and would show an
// empty box.
void InviteEmployeeDialog::setError(const std::optional<QString> &error)
{
    m_errorBox->setMessage(error.value_or(QString()));
    m_errorBox->setVisible(error.has_value());
}

QString InviteEmployeeDialog::errorText() const
{
    return m_errorBox->isHidden() ? QString() : m_errorBox->message();
}

// m_sending is the guard send tests against a second call; the disabled widgets keep the user from
// closing the dialog here or changing the group during the request.
void InviteEmployeeDialog::setSending(bool sending)
{
    m_sending = sending;
    m_send->setBusy(sending);
    m_close->setEnabled(!sending);
    m_groupBox->setEnabled(!sending);
}

QCoro::Task<void> InviteEmployeeDialog::send()
{
    if (m_sending || !checkFields())
        co_return;
    if (m_groupsLoading) {
        showSnackBar(this, u"Attendi il caricamento dei gruppi."_s);
        co_return;
    }
    if (m_groups.isEmpty() || !m_groupId || m_groupId->isEmpty()) {
        showSnackBar(this, u"Seleziona un gruppo prima di inviare l'invito."_s);
        co_return;
    }
    QPointer<InviteEmployeeDialog> self(this);
    // Taken before the first suspension, so edits made during the wait affect neither the request
    // nor the share text composed from it.
    const InviteForm form = currentForm();
    setSending(true);
    setError(std::nullopt);
    // Drops the previous invitation's link before the request; if this one failed, the old link
    // would otherwise remain on offer as if it were the new one.
    m_link.reset();
    m_shareMessage.clear();
    showLink();
    try {
        const InviteResult result = co_await EmployeeService(m_context.backend()).createInvite(form);
        if (!self)
            co_return;
        m_link = result.inviteLink;
        const QString message = result.message.value_or(QString());
        // The backend's own message wins; without one, the text is composed from the link and the
        // custom message that was sent.
        m_shareMessage = message.isEmpty() ? composeShareMessage(m_link, form.customMessage) : message;
        showLink();
        // Only the e-mail leaves from here: an SMS or WhatsApp invitation is the manager's to send.
        showSnackBar(this, result.sent ? u"Invito inviato con successo!"_s
                                       : u"Invito creato: invialo tu con «Copia link» o «Condividi»."_s);
    } catch (const BackendError &error) {
        if (self)
            setError(inviteFailureText(error));
    } catch (const std::exception &error) {
        if (self)
            setError(userMessage(error, OtherErrorWords::Plain));
    }
    // Both failure paths also arrive here, so the dialog is tested again before the form is
    // unlocked. The early returns above skip sendFinished.
    if (!self)
        co_return;
    setSending(false);
    Q_EMIT sendFinished();
}

void InviteEmployeeDialog::showLink()
{
    // A missing link and an empty one are treated alike, as in copyLink and shareLink.
    const bool shown = m_link && !m_link->isEmpty();
    m_linkLabel->setText(m_link.value_or(QString()));
    m_linkSection->setVisible(shown);
}

QCoro::Task<void> InviteEmployeeDialog::pickContact(bool forEmail)
{
    if (!m_context.holder<FeatureFlagsProvider>().isFeatureEnabled(u"importContacts"_s)) {
        showSnackBar(this, u"Funzionalità non abilitata."_s);
        co_return;
    }
    // One pick at a time, shared by the email and phone buttons; a second call returns without
    // opening another picker.
    if (m_pickingContact)
        co_return;
    QPointer<InviteEmployeeDialog> self(this);
    m_pickingContact = true;
    setError(std::nullopt);
    refreshContactButtons();
    const std::optional<ContactData> contact = co_await ContactPickerUtils::pickContact(this, &m_context.filePicker());
    if (!self)
        co_return;
    m_pickingContact = false;
    refreshContactButtons();
    if (!contact)
        co_return;
    // Names are filled in only where the field is blank: with "Anna" typed and no surname, the
    // contact supplies just the surname. The email or phone below replaces whatever was there.
    if (m_name->text().trimmed().isEmpty())
        m_name->setText(contact->firstName);
    if (m_surname->text().trimmed().isEmpty())
        m_surname->setText(contact->lastName);
    const QString value = forEmail ? contact->email : contact->phone;
    // The names taken over above stay even when the contact lacks the requested value.
    if (value.isEmpty()) {
        showSnackBar(this, forEmail ? u"Il contatto selezionato non ha un indirizzo email."_s
                                    : u"Il contatto selezionato non ha un numero di telefono."_s);
        co_return;
    }
    (forEmail ? m_email : m_phone)->setText(value);
}

void InviteEmployeeDialog::copyLink()
{
    if (!m_link || m_link->isEmpty())
        return;
    QApplication::clipboard()->setText(*m_link);
    showSnackBar(this, u"Link copiato negli appunti"_s);
}

void InviteEmployeeDialog::shareLink()
{
    if (!m_link || m_link->isEmpty())
        return;
    // A message of spaces alone passes the isEmpty test in send but counts as blank here, so the
    // text is composed from the link and what the message box holds now.
    const QString text = m_shareMessage.trimmed().isEmpty() ? composeShareMessage(m_link, m_message->toPlainText())
                                                            : m_shareMessage;
    // The desktop has no share sheet: the text goes to the clipboard, to be pasted into the
    // message, mail or chat the manager sends it with.
    QApplication::clipboard()->setText(text);
    showSnackBar(this, u"Testo dell'invito copiato negli appunti: incollalo dove vuoi condividerlo."_s);
}

} // namespace tarvio
