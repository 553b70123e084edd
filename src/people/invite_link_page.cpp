/*
 * Builds the page where a signed-in user creates an invite link for one person or for a group,
 * then copies or shares it. The fields flow through form() into createInviteLink(), which checks
 * them, calls the service and stores the answer in m_result; refreshResult() then rebuilds the
 * result box from it. The group mode check box decides which fields show, which of the two
 * remembered group ids is edited, and when an old result is dropped. Server calls are coroutines,
 * so after a wait the code checks a QPointer before it touches the page again.
 */
#include "people/invite_link_page.h"

#include "domain/company/company_settings_provider.h"
#include "domain/company/feature_flags_provider.h"
#include "domain/company/user_message.h"
#include "domain/company/country_dial_codes.h"
#include "domain/people/invite_link_service.h"
#include "people/logging.h"
#include "shell/app_context.h"
#include "shell/onboarding_service.h"
#include "shell/onboarding_tours.h"
#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/contact_picker.h"
#include "ui/icons.h"
#include "ui/loading_widget.h"
#include "ui/material_icon.h"
#include "ui/page_parts.h"
#include "ui/share_text.h"
#include "ui/snack_bar.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tarvio {

namespace {

// The caption is set as placeholder and as accessible name, because the placeholder disappears
// once something is typed while assistive tools still need a name for the field.
QLineEdit *textField(const QString &caption, const QString &name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(caption);
    edit->setAccessibleName(caption);
    edit->setMinimumHeight(36);
    return edit;
}

QLabel *selectable(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Linear search by dial code. If several entries share a code, the first in the list wins, and a
// code that is not listed falls back to Italy.
QString countryNameOf(const QString &code)
{
    for (const CountryDialCode &entry : countryDialCodes())
        if (entry.code == code)
            return entry.country;
    return u"Italia"_s;
}

} // namespace

// The body must exist before the settings signal is connected, because the handler writes to
// labels that buildBody() creates.
InviteLinkPage::InviteLinkPage(AppContext &context, QWidget *parent)
    : SignedInPage(context, u"Crea Link Invito"_s, parent)
{
    setObjectName(u"inviteLinkPage"_s);
    setBody(buildBody());
    CompanySettingsProvider &settings = context.holder<CompanySettingsProvider>();
    connect(&settings, &CompanySettingsProvider::changed, this, [this] {
        // The accessor is called through this-> because the constructor parameter of the same name
        // would otherwise hide it inside the lambda.
        const QString code = inviteCallingCode(this->context().holder<CompanySettingsProvider>().countryCode());
        m_prefix->setText(code + u' ');
        m_prefixNote->setText(u"Prefisso: "_s + code + u" ("_s + countryNameOf(code) + u')');
    });
    // Runs the handler above once with the settings held now, so the prefix labels are filled
    // before any load answers. Other listeners of the provider are notified as well.
    Q_EMIT settings.changed();
    loadCompanyName();
    loadGroups();
    // Deferred until control returns to the event loop, when the constructor is finished and the
    // tour has a complete page to point at. With the page as timer context, nothing runs if it is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        this->context().holder<CompanySettingsProvider>().loadCompanySettings();
        this->context().holder<OnboardingService>().maybeShowPageTour(this, OnboardingPage::WhatsappInvite);
    });
}

// Creates the widgets in their order from top to bottom and returns the scroll area around the
// card, not the card itself. Fields for both modes are built here once; later mode switches only
// show or hide them.
QWidget *InviteLinkPage::buildBody()
{
    const PageCard page = buildPageCard(u"inviteLinkCard"_s);
    QWidget *card = page.card;
    QVBoxLayout *column = page.column;
    column->setSpacing(16);
    column->addWidget(headingLabel(u"Crea un link di invito per uno o più dipendenti"_s, 13, card));
    m_companyName = textField(u"Nome dell'azienda"_s, u"companyNameField"_s, card);
    column->addWidget(labelledField(u"Nome dell'azienda"_s, m_companyName, card));

    m_groupMode = new QCheckBox(u"Invito multiplo"_s, card);
    m_groupMode->setObjectName(u"groupModeSwitch"_s);
    column->addWidget(m_groupMode);
    auto *subtitle = new QLabel(u"Genera un link di gruppo (1 solo link condivisibile)."_s, card);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(subtitle);
    connect(m_groupMode, &QCheckBox::toggled, this, &InviteLinkPage::setGroupMode);

    m_groupLabel = textField(u"Etichetta del gruppo (opzionale)"_s, u"groupLabelField"_s, card);
    m_groupFields = labelledField(u"Etichetta del gruppo (opzionale)"_s, m_groupLabel, card);
    column->addWidget(m_groupFields);
    m_recipient = textField(u"Nome del destinatario"_s, u"recipientField"_s, card);
    m_singleFields = labelledField(u"Nome del destinatario"_s, m_recipient, card);
    column->addWidget(m_singleFields);

    m_groupSlot = new QVBoxLayout;
    m_groupLoading = new QWidget(card);
    auto *loadingRow = new QHBoxLayout(m_groupLoading);
    loadingRow->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new LoadingWidget(m_groupLoading);
    spinner->setFixedSize(18, 18);
    loadingRow->addWidget(spinner);
    loadingRow->addWidget(new QLabel(u"Caricamento gruppi..."_s, m_groupLoading), 1);
    m_noGroups = new QLabel(u"Nessun gruppo disponibile. Crea un gruppo prima di inviare inviti."_s, card);
    m_noGroups->setObjectName(u"noGroupsNotice"_s);
    m_noGroups->setWordWrap(true);
    m_noGroups->setStyleSheet(u"QLabel { background: rgba(255, 193, 7, 0.10); border-radius: 8px; padding: 12px; }"_s);
    m_groupChoice = new QComboBox(card);
    m_groupChoice->setObjectName(u"groupChoice"_s);
    m_groupChoice->setMinimumHeight(36);
    // activated fires for a choice made by the user, not for changes made in code. That lets
    // refreshGroupSelector() clear and refill the list without overwriting the remembered id.
    connect(m_groupChoice, &QComboBox::activated, this, [this](int index) {
        // The conditional below yields the member itself, so the assignment lands in the id of the
        // current mode. The "Nessun gruppo" entry carries an empty string, which is stored as
        // nullopt.
        const QString id = m_groupChoice->itemData(index).toString();
        (m_groupMode->isChecked() ? m_groupId : m_singleGroupId) = id.isEmpty() ? std::nullopt : std::optional(id);
    });
    m_groupSlot->addWidget(m_groupLoading);
    m_groupSlot->addWidget(m_noGroups);
    // The loading row, the notice and this labelled list share one place in the column;
    // refreshGroupSelector() shows one of the three at a time.
    m_groupSlot->addWidget(labelledField(u"Assegna al gruppo"_s, m_groupChoice, card));
    column->addLayout(m_groupSlot);

    m_groupNote = new QLabel(u"Verrà generato un solo link di gruppo (validità 2 giorni)."_s, card);
    column->addWidget(m_groupNote);
    m_singleBottom = buildPhoneRow(card);
    column->addWidget(m_singleBottom);

    m_create = new BusyButton(u"Crea Link Invito"_s, card);
    m_create->setObjectName(u"createInviteButton"_s);
    m_create->setMinimumHeight(40);
    connect(m_create, &QPushButton::clicked, this, [this] { createInviteLink(); });
    column->addWidget(m_create);

    m_resultSlot = new QVBoxLayout;
    column->addLayout(m_resultSlot);
    auto *note = new QLabel(u"Nota: Questo sistema crea un link di invito sicuro che puoi condividere manualmente via SMS, "
                            "email, WhatsApp o qualsiasi altro mezzo. Il link scade automaticamente dopo 7 giorni."_s,
                            card);
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(note);
    // A new check box is unchecked and emits no toggled signal, so the single mode has to be
    // applied by hand. This must come after the widgets above, since setGroupMode() uses the mode
    // fields, the group list and the create button.
    setGroupMode(false);
    refreshGroupSelector();
    return page.scroll;
}

// Builds the part that only the single mode shows. The prefix is a label beside the field and not
// part of its text, so form() passes the typed number and the country code separately. Both
// contact buttons lead to fillFromContact().
QWidget *InviteLinkPage::buildPhoneRow(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new QLabel(u"Numero di telefono"_s, box));
    auto *row = new QHBoxLayout;
    m_prefix = new QLabel(box);
    m_phone = textField(u"es: 3331234567"_s, u"phoneField"_s, box);
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_contactIcon = new QToolButton(box);
    m_contactIcon->setObjectName(u"contactIconButton"_s);
    m_contactIcon->setIcon(materialIcon(icons::contacts, palette().color(QPalette::ButtonText), 20));
    m_contactIcon->setToolTip(u"Importa dalla rubrica"_s);
    row->addWidget(m_prefix);
    row->addWidget(m_phone, 1);
    row->addWidget(m_contactIcon);
    column->addLayout(row);
    m_prefixNote = new QLabel(box);
    m_prefixNote->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_prefixNote);
    m_contactButton = new QPushButton(materialIcon(icons::contacts, palette().color(QPalette::ButtonText), 18),
                                      u"Scegli dalla rubrica"_s, box);
    m_contactButton->setFlat(true);
    column->addWidget(m_contactButton, 0, Qt::AlignLeft);
    connect(m_contactIcon, &QToolButton::clicked, this, [this] { fillFromContact(); });
    connect(m_contactButton, &QPushButton::clicked, this, [this] { fillFromContact(); });
    return box;
}

// Takes a snapshot of the inputs. Both group ids are passed along with the mode, so the receiver
// has to pick the one that belongs to groupMode.
InviteLinkForm InviteLinkPage::form() const
{
    InviteLinkForm form;
    form.companyName = m_companyName->text();
    form.groupMode = m_groupMode->isChecked();
    form.groupLabel = m_groupLabel->text();
    form.groupId = m_groupId;
    form.singleGroupId = m_singleGroupId;
    form.phone = m_phone->text();
    form.recipientName = m_recipient->text();
    form.countryCode = context().holder<CompanySettingsProvider>().countryCode();
    return form;
}

QCoro::Task<void> InviteLinkPage::loadCompanyName()
{
    QPointer<InviteLinkPage> self(this);
    // The temporary service lives until the whole co_await expression is done, so it outlasts the
    // wait.
    const QString name = co_await InviteLinkService(context().backend()).proposedCompanyName();
    if (!self)
        co_return;
    // A name typed while the request was running is kept; the proposal only fills an empty field.
    // The signal below is emitted in either case.
    if (!name.isEmpty() && m_companyName->text().isEmpty())
        m_companyName->setText(name);
    Q_EMIT companyNameLoaded();
}

// Loads the groups once for both modes. A failure ends the loading state too, leaving an empty
// list, so the page shows the "no groups" notice together with the error message.
QCoro::Task<void> InviteLinkPage::loadGroups()
{
    QPointer<InviteLinkPage> self(this);
    QList<GroupOption> groups;
    std::optional<QString> failure;
    try {
        groups = co_await InviteLinkService(context().backend()).companyGroups();
    } catch (const std::exception &error) {
        failure = userMessage(error, OtherErrorWords::Plain);
    }
    if (!self)
        co_return;
    m_groupsLoading = false;
    m_groups = failure ? QList<GroupOption>() : groups;
    // Group mode starts with the first group chosen, since its list has no empty entry.
    // m_singleGroupId is left unset, which the single mode shows as "Nessun gruppo".
    if (!m_groups.isEmpty() && !m_groupId)
        m_groupId = m_groups.first().id;
    refreshGroupSelector();
    if (failure)
        showSnackBar(this, u"Impossibile caricare i gruppi: "_s + *failure, SnackBarStyle::Selectable);
    Q_EMIT groupsLoaded();
}

// Brings the group area in line with the loading flag, the loaded groups, the mode and the
// remembered id. It has to run after a change to the groups or the mode, because the list holds
// different entries in each mode.
void InviteLinkPage::refreshGroupSelector()
{
    m_groupLoading->setVisible(m_groupsLoading);
    m_noGroups->setVisible(!m_groupsLoading && m_groups.isEmpty());
    // Hides caption and list together through their common parent. This depends on labelledField()
    // putting the list into a box of its own; placed directly on the card, it would take the whole
    // card with it.
    m_groupChoice->parentWidget()->setVisible(!m_groupsLoading && !m_groups.isEmpty());
    m_groupChoice->clear();
    const std::optional<QString> &chosen = m_groupMode->isChecked() ? m_groupId : m_singleGroupId;
    if (!m_groupMode->isChecked())
        m_groupChoice->addItem(u"Nessun gruppo"_s, QString());
    for (const GroupOption &group : m_groups)
        m_groupChoice->addItem(group.name, group.id);
    // findData() returns -1 for an id that is not in the list, and max() turns that into row 0.
    // With groups A and B in single mode the rows are "Nessun gruppo", A, B, so a remembered B
    // selects row 2.
    m_groupChoice->setCurrentIndex(std::max(0, m_groupChoice->findData(chosen.value_or(QString()))));
    // Taken from m_creating, so that a refill does not unlock the list while a link is being
    // created.
    m_groupChoice->setEnabled(!m_creating);
}

// Reached from the check box signal, when isChecked() already gives the new value that
// refreshGroupSelector() reads. The previous result is dropped, as it belongs to the other mode;
// typed text and both group ids survive the switch.
void InviteLinkPage::setGroupMode(bool on)
{
    m_groupFields->setVisible(on);
    m_groupNote->setVisible(on);
    m_singleFields->setVisible(!on);
    m_singleBottom->setVisible(!on);
    m_create->setLabel(on ? u"Genera link di gruppo"_s : u"Crea Link Invito"_s);
    m_result = {};
    refreshGroupSelector();
    refreshResult();
}

void InviteLinkPage::setCreating(bool creating)
{
    m_creating = creating;
    m_create->setBusy(creating);
    // Switching the mode mid-call would show one mode's result under the other's fields.
    m_groupMode->setEnabled(!creating);
    m_groupChoice->setEnabled(!creating);
}

// Starts from the button or from a direct call, so it guards itself against a second run. A
// refused form ends here with a message, without the busy state and without creationFinished().
QCoro::Task<void> InviteLinkPage::createInviteLink()
{
    if (m_creating)
        co_return;
    // Copied before the wait, so edits made to the fields during the call do not change the
    // request.
    const InviteLinkForm request = form();
    const QString refusal = inviteLinkRefusal(request, m_groupsLoading);
    if (!refusal.isEmpty()) {
        showSnackBar(this, refusal, SnackBarStyle::Selectable);
        co_return;
    }
    QPointer<InviteLinkPage> self(this);
    setCreating(true);
    // The error text is carried out of the handler because C++ does not allow co_await inside a
    // catch block, and the dialog below is awaited.
    std::optional<QString> failure;
    try {
        const InviteLinkResult result = co_await InviteLinkService(context().backend()).createLink(request);
        // The page may have been closed during the call. On failure m_result is not touched, so an
        // earlier link stays visible.
        if (self) {
            m_result = result;
            refreshResult();
            showSnackBar(this, u"Link di invito creato con successo!"_s, SnackBarStyle::Selectable);
        }
    } catch (const std::exception &error) {
        failure = userMessage(error, OtherErrorWords::Plain);
        qCDebug(lcPeoplePages) << "invite link not created:" << error.what();
    }
    if (self && failure)
        co_await showSelectableErrorDialog(this, u"Errore: "_s + *failure);
    if (!self)
        co_return;
    // Runs after the error dialog has been closed, so the page stays locked while the message is
    // open. The signal below follows success and failure alike.
    setCreating(false);
    Q_EMIT creationFinished();
}

// Rebuilds the result box from m_result. Deleting the old box also removes it from the layout, and
// the pointer is cleared at once because an empty result builds no replacement. Group links take
// precedence over a single address.
void InviteLinkPage::refreshResult()
{
    delete m_resultBox;
    m_resultBox = nullptr;
    if (m_result.hasLinks())
        m_resultBox = buildGroupResult();
    else if (m_result.inviteUrl)
        m_resultBox = buildSingleResult();
    if (m_resultBox)
        m_resultSlot->addWidget(m_resultBox);
}

// Call only when inviteUrl is set, as refreshResult() checks; it is dereferenced without a test.
// The box has no parent until the result layout adopts it.
QWidget *InviteLinkPage::buildSingleResult()
{
    auto *box = new QWidget;
    box->setObjectName(u"singleLinkResult"_s);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(headingLabel(u"Link di invito creato:"_s, 11, box));
    auto *grey = new QFrame(box);
    grey->setObjectName(u"linkBox"_s);
    grey->setStyleSheet(u"#linkBox { background: rgba(128, 128, 128, 0.15); border-radius: 8px; }"_s);
    auto *greyColumn = new QVBoxLayout(grey);
    QLabel *url = selectable(*m_result.inviteUrl, grey);
    url->setFont(QFont(u"monospace"_s, 10));
    greyColumn->addWidget(url);
    auto *copy = new QPushButton(u"Copia Link"_s, grey);
    copy->setStyleSheet(u"QPushButton { background: #2196F3; color: white; padding: 8px; border-radius: 4px; }"_s);
    auto *share = new QPushButton(u"Condividi"_s, grey);
    greyColumn->addWidget(copy);
    greyColumn->addWidget(share);
    column->addWidget(grey);
    auto *blue = new QFrame(box);
    blue->setObjectName(u"messageBox"_s);
    blue->setStyleSheet(u"#messageBox { background: rgba(33, 150, 243, 0.12); border-radius: 8px; }"_s);
    auto *blueColumn = new QVBoxLayout(blue);
    blueColumn->addWidget(headingLabel(u"Messaggio suggerito:"_s, 10, blue));
    blueColumn->addWidget(selectable(m_result.message.value_or(QString()), blue));
    column->addWidget(blue);
    connect(copy, &QPushButton::clicked, this, &InviteLinkPage::copyToClipboard);
    connect(share, &QPushButton::clicked, this, [this] { shareInvite(); });
    return box;
}

// Lists one row per link with its own copy button, followed by buttons for the whole list. It
// relies on refreshResult() having checked hasLinks() before links is dereferenced.
QWidget *InviteLinkPage::buildGroupResult()
{
    auto *box = new QWidget;
    box->setObjectName(u"groupLinkResult"_s);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(headingLabel(u"Link generati:"_s, 11, box));
    if (m_result.expiresAt)
        column->addWidget(new QLabel(inviteExpiryNote(*m_result.expiresAt), box));
    auto *list = new QFrame(box);
    list->setFrameShape(QFrame::StyledPanel);
    auto *rows = new QVBoxLayout(list);
    for (qsizetype index = 0; index < m_result.links->size(); ++index) {
        const QString link = m_result.links->at(index);
        auto *row = new QHBoxLayout;
        row->addWidget(selectable(u'#' + QString::number(index + 1), list));
        row->addWidget(selectable(link, list), 1);
        auto *copy = new QToolButton(list);
        copy->setIcon(materialIcon(icons::contentCopy, palette().color(QPalette::ButtonText), 18));
        // link and index are captured by value because the click comes long after the loop has
        // ended. Rows count from 1 for the reader: index 0 is shown as "#1" and its message says
        // "Link #1 copiato".
        connect(copy, &QToolButton::clicked, this, [this, link, index] {
            QGuiApplication::clipboard()->setText(link);
            showSnackBar(this, u"Link #"_s + QString::number(index + 1) + u" copiato"_s, SnackBarStyle::Selectable);
        });
        row->addWidget(copy);
        rows->addLayout(row);
    }
    column->addWidget(list);
    auto *buttons = new QHBoxLayout;
    auto *copyAll = new QPushButton(u"Copia tutti"_s, box);
    auto *share = new QPushButton(u"Condividi elenco"_s, box);
    buttons->addWidget(copyAll);
    buttons->addWidget(share);
    column->addLayout(buttons);
    connect(copyAll, &QPushButton::clicked, this, &InviteLinkPage::copyToClipboard);
    connect(share, &QPushButton::clicked, this, [this] { shareInvite(); });
    return box;
}

// Serves "Copia Link" and "Copia tutti" alike, since copiedInviteText() derives the text from
// whichever result is held. Without any text the clipboard keeps its content.
void InviteLinkPage::copyToClipboard()
{
    const QString text = copiedInviteText(m_result);
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text);
    showSnackBar(this, u"Link copiati negli appunti!"_s, SnackBarStyle::Selectable);
}

// The text is a local of the coroutine, so it stays alive while sharing is awaited, even if
// m_result is replaced meanwhile.
QCoro::Task<void> InviteLinkPage::shareInvite()
{
    const QString text = sharedInviteText(m_result);
    if (!text.isEmpty())
        co_await shareText(this, context().browser(), text);
}

// Asks for a contact and copies name and phone into the single mode fields. The feature flag is
// read at each click, so the buttons stay visible and explain themselves when it is off.
QCoro::Task<void> InviteLinkPage::fillFromContact()
{
    if (!context().holder<FeatureFlagsProvider>().isFeatureEnabled(u"importContacts"_s)) {
        showSnackBar(this, u"Funzionalità non abilitata."_s, SnackBarStyle::Selectable);
        co_return;
    }
    if (m_pickingContact)
        co_return;
    QPointer<InviteLinkPage> self(this);
    // Two buttons open the same picker, so the flag and both disabled states keep a second one
    // from opening while the first is waiting.
    m_pickingContact = true;
    m_contactButton->setEnabled(false);
    m_contactIcon->setEnabled(false);
    const std::optional<ContactData> contact = co_await ContactPickerUtils::pickContact(this, &context().filePicker());
    if (!self)
        co_return;
    // A cancelled choice leaves the fields as they were, while a chosen contact replaces both.
    // Trimming covers a missing name part: "Anna" with an empty surname gives "Anna " and ends up
    // as "Anna".
    if (contact) {
        m_recipient->setText(QString(contact->firstName + u' ' + contact->lastName).trimmed());
        m_phone->setText(contact->phone);
    }
    m_pickingContact = false;
    m_contactButton->setEnabled(true);
    m_contactIcon->setEnabled(true);
}

} // namespace tarvio
