/*
 * Shows the signed-in user's own profile and lets them edit and save it, change the photo and link
 * a Google account. Text lives in the form fields, while the licence, car, certificates, groups
 * and photo live in m_values; fill() spreads a loaded profile over both and currentValues() joins
 * them again for a save. The flags m_loading, m_editing and m_busy drive what is shown: a method
 * changes them and then calls refreshState(). Backend work runs in coroutines that hold a QPointer
 * to the page and stop after an await if the page has gone.
 */
#include "people/profile_page.h"

#include "backend/accounts.h"
#include "backend/backend.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/google_sign_in_service.h"
#include "domain/company/user_message.h"
#include "protocol/backend_error.h"
#include "people/logging.h"
#include "platform/file_picker.h"
#include "platform/network_image_loader.h"
#include "shell/app_bar_action.h"
#include "shell/app_context.h"
#include "shell/responsive_app_bar.h"
#include "ui/busy_button.h"
#include "ui/form_field.h"
#include "ui/icons.h"
#include "ui/loading_widget.h"
#include "ui/material_icon.h"
#include "ui/page_parts.h"
#include "ui/round_avatar.h"
#include "ui/snack_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTimeZone>
#include <QToolButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tarvio {

namespace {

constexpr int kAvatarRadius = 56;
const QStringList kLicenceClasses{u"AM"_s, u"A"_s, u"A1"_s, u"A2"_s, u"B"_s,
                                  u"BE"_s, u"C"_s, u"CE"_s, u"D"_s, u"DE"_s};
const QString kImageFilter = u"Immagini (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"_s;

// Returns the card and hands back its layout through `column`, which must not be null. The heading
// is already in that layout, so whatever the caller adds goes below it.
QFrame *sectionCard(const QString &title, QWidget *parent, QVBoxLayout **column)
{
    auto *card = new QFrame(parent);
    card->setFrameShape(QFrame::StyledPanel);
    *column = new QVBoxLayout(card);
    (*column)->setSpacing(8);
    (*column)->addWidget(headingLabel(title, 12, card));
    return card;
}

// Starts hidden and without text; setBanner() later fills and shows it. The single arg() call
// replaces both %1 marks, so text and border share the colour.
QLabel *banner(const QString &name, const QString &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(QString(u"QLabel { color: %1; border: 1px solid %1; border-radius: 8px; padding: 10px; }"_s)
                             .arg(colour));
    label->hide();
    return label;
}

QLabel *muted(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // A palette role rather than a fixed colour, so the text follows the theme.
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    return label;
}

// The returned layout has no parent, so the caller must add it to another layout, which then owns
// it. Equal stretch shares the width evenly.
QHBoxLayout *pair(QWidget *left, QWidget *right)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(left, 1);
    row->addWidget(right, 1);
    return row;
}

} // namespace

ProfilePage::ProfilePage(AppContext &context, QWidget *parent)
    : SignedInPage(context, u"Profilo Utente"_s, parent), m_state(new OwnProfileState(context.backend(), this)),
      m_images(new NetworkImageLoader(&context.backend().files(), this))
{
    setObjectName(u"profilePage"_s);
    // Holds the focus while a pressed button goes away, so that it does not move on to a name
    // field and select its text for the next key press to replace.
    setFocusPolicy(Qt::ClickFocus);
    // The body and the bar actions must exist before refreshState() runs, since it uses their
    // widgets without null checks.
    setBody(buildBody());
    addBarActions();
    CompanySettingsProvider &settings = context.holder<CompanySettingsProvider>();
    // The certificate catalogue can change after the page is built. The ticks are read back from
    // m_values, so a rebuild keeps choices not yet saved.
    connect(&settings, &CompanySettingsProvider::changed, this, &ProfilePage::refreshCertificates);
    refreshState();
    // The coroutine runs until its first suspension and goes on by itself after that; the returned
    // task is not needed to keep it alive.
    loadUserProfile();
}

// The spinner and m_content are siblings, and refreshState() shows one or the other. The banners
// sit outside m_content, so hiding the form does not hide a message.
QWidget *ProfilePage::buildBody()
{
    const PageCard page = buildPageCard(u"profileCard"_s);
    m_spinner = new LoadingWidget(page.card);
    m_spinner->setFixedHeight(96);
    page.column->addWidget(m_spinner);
    m_error = banner(u"errorBanner"_s, u"#D32F2F"_s, page.card);
    m_success = banner(u"successBanner"_s, u"#2E7D32"_s, page.card);
    page.column->addWidget(m_error);
    page.column->addWidget(m_success);
    m_content = new QWidget(page.card);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_buttons = buildButtons(m_content);
    column->addWidget(m_buttons);
    column->addWidget(buildAvatar(m_content), 0, Qt::AlignHCenter);
    column->addWidget(buildPersonalCard(m_content));
    column->addWidget(buildAddressCard(m_content));
    column->addWidget(buildGroupsCard(m_content));
    column->addWidget(buildLicenceCard(m_content));
    QVBoxLayout *certificates = nullptr;
    column->addWidget(sectionCard(u"Attestati"_s, m_content, &certificates));
    // Must be set before the refreshCertificates() call below, which returns at once while this is
    // null.
    m_certificatesColumn = certificates;
    column->addWidget(buildAccountCard(m_content));
    page.column->addWidget(m_content);
    refreshCertificates();
    return page.scroll;
}

QWidget *ProfilePage::buildButtons(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    m_save = new BusyButton(u"Salva profilo"_s, box);
    m_save->setObjectName(u"saveProfileButton"_s);
    m_cancel = new QPushButton(u"Annulla"_s, box);
    m_cancel->setObjectName(u"cancelEditButton"_s);
    m_edit = new QPushButton(u"Modifica profilo"_s, box);
    m_edit->setObjectName(u"editProfileButton"_s);
    row->addWidget(m_save);
    row->addWidget(m_cancel);
    row->addWidget(m_edit);
    // saveProfile() returns a task, which the lambda drops; its outcome reaches the user through
    // the banners and the snack bar.
    connect(m_save, &QPushButton::clicked, this, [this] { saveProfile(); });
    connect(m_cancel, &QPushButton::clicked, this, &ProfilePage::cancelEditMode);
    connect(m_edit, &QPushButton::clicked, this, &ProfilePage::enterEditMode);
    return box;
}

// Repeats the page's save, cancel and edit buttons in the app bar with the same handlers. Both
// sets therefore act on the same flags, and refreshBarActions() and refreshState() keep them in
// step.
void ProfilePage::addBarActions()
{
    m_barSpinner = new LoadingWidget;
    m_barSpinner->setObjectName(u"barSpinner"_s);
    m_barSpinner->setFixedSize(40, 40);
    m_barSpinner->setDiameter(20, 2);
    m_barSpinner->setColorRole(QPalette::HighlightedText);
    m_barSave = new AppBarAction(icons::check, u"Salva profilo"_s, u"barSaveAction"_s);
    m_barCancel = new AppBarAction(icons::close, u"Annulla modifiche"_s, u"barCancelAction"_s);
    m_barEdit = new AppBarAction(icons::edit, u"Modifica profilo"_s, u"barEditAction"_s);
    // The casts give the braced list a single element type; the pointers differ in type and could
    // not be deduced otherwise.
    for (QWidget *action : {static_cast<QWidget *>(m_barSpinner), static_cast<QWidget *>(m_barSave),
                            static_cast<QWidget *>(m_barCancel), static_cast<QWidget *>(m_barEdit)})
        appBar()->addAction(action);
    connect(m_barSave, &QToolButton::clicked, this, [this] { saveProfile(); });
    connect(m_barCancel, &QToolButton::clicked, this, &ProfilePage::cancelEditMode);
    connect(m_barEdit, &QToolButton::clicked, this, &ProfilePage::enterEditMode);
}

// While busy the bar shows only a spinner; otherwise save and cancel in edit mode, edit in view mode.
void ProfilePage::refreshBarActions(bool loaded)
{
    appBar()->setTitle(m_loading ? u"Profilo"_s : u"Profilo Utente"_s);
    // Until a profile has been read the bar offers nothing, not even its spinner, because the body
    // has a loading view of its own.
    const bool actions = loaded && !m_loading;
    m_barSpinner->setVisible(actions && m_busy);
    m_barSave->setVisible(actions && !m_busy && m_editing);
    m_barCancel->setVisible(actions && !m_busy && m_editing);
    m_barEdit->setVisible(actions && !m_busy && !m_editing);
}

QWidget *ProfilePage::buildAvatar(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QGridLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    m_avatar = new RoundAvatar(kAvatarRadius, box);
    // The picture itself takes no clicks; a new photo is chosen through the camera button.
    m_avatar->setEnabled(false);
    m_camera = new QToolButton(box);
    m_camera->setObjectName(u"cameraButton"_s);
    m_camera->setIcon(materialIcon(icons::cameraAlt, Qt::white, 18));
    m_camera->setToolTip(u"Cambia foto"_s);
    layout->addWidget(m_avatar, 0, 0);
    // Shares the avatar's grid cell, so the button lies over its lower right corner. It is created
    // after the avatar and thus stacked above it.
    layout->addWidget(m_camera, 0, 0, Qt::AlignRight | Qt::AlignBottom);
    connect(m_camera, &QToolButton::clicked, this, [this] { pickImage(); });
    return box;
}

// The object name is the key field() searches by, so it must be unique on the page. Registering in
// m_fields also makes saveProfile() set or clear the field's error.
FormField *ProfilePage::addField(const QString &caption, const QString &name, QWidget *parent)
{
    auto *added = new FormField(caption, parent);
    added->setObjectName(name);
    m_fields << added;
    return added;
}

// Returns the first match, or null for an unknown name. fill() and currentValues() use the result
// unchecked, so a field renamed in addField() must be renamed there too.
FormField *ProfilePage::field(const QString &name) const
{
    for (FormField *candidate : m_fields)
        if (candidate->objectName() == name)
            return candidate;
    return nullptr;
}

QWidget *ProfilePage::buildPersonalCard(QWidget *parent)
{
    QVBoxLayout *column = nullptr;
    QFrame *card = sectionCard(u"Informazioni Personali"_s, parent, &column);
    // C++ does not fix which argument is evaluated first, so the order of the two in m_fields is
    // not guaranteed. Lookups go by name and do not depend on it.
    column->addLayout(pair(addField(u"Nome"_s, u"nameField"_s, card), addField(u"Cognome"_s, u"surnameField"_s, card)));
    column->addWidget(addField(u"Email"_s, u"emailField"_s, card));
    column->addWidget(addField(u"Telefono"_s, u"phoneField"_s, card));
    column->addWidget(addField(u"Data di nascita (GG/MM/AAAA)"_s, u"birthDateField"_s, card));
    return card;
}

QWidget *ProfilePage::buildAddressCard(QWidget *parent)
{
    QVBoxLayout *column = nullptr;
    QFrame *card = sectionCard(u"Indirizzo"_s, parent, &column);
    column->addWidget(addField(u"Via"_s, u"streetField"_s, card));
    column->addLayout(pair(addField(u"Numero civico"_s, u"streetNumberField"_s, card), addField(u"CAP"_s, u"zipCodeField"_s, card)));
    column->addLayout(pair(addField(u"Città"_s, u"cityField"_s, card), addField(u"Provincia"_s, u"provinceField"_s, card)));
    return card;
}

QWidget *ProfilePage::buildGroupsCard(QWidget *parent)
{
    // sectionCard() sets m_groupsColumn, which refreshGroups() needs for adding its content.
    QFrame *card = sectionCard(u"Gruppi di appartenenza"_s, parent, &m_groupsColumn);
    refreshGroups();
    return card;
}

// These controls write to m_values as soon as they change, unlike the text fields, which are read
// when a save starts.
QWidget *ProfilePage::buildLicenceCard(QWidget *parent)
{
    QVBoxLayout *column = nullptr;
    QFrame *card = sectionCard(u"Patente e Automobile"_s, parent, &column);
    m_licence = new QCheckBox(u"Possiedi una patente?"_s, card);
    m_licence->setObjectName(u"licenceSwitch"_s);
    m_licenceType = new QComboBox(card);
    m_licenceType->setObjectName(u"licenceType"_s);
    for (const QString &type : kLicenceClasses)
        m_licenceType->addItem(type, type);
    m_car = new QCheckBox(u"Automunito/a"_s, card);
    m_car->setObjectName(u"carCheck"_s);
    column->addWidget(m_licence);
    m_licenceTypeCaption = new QLabel(u"Tipo di patente"_s, card);
    m_licenceTypeCaption->setBuddy(m_licenceType);
    column->addWidget(m_licenceTypeCaption);
    column->addWidget(m_licenceType);
    column->addWidget(m_car);
    connect(m_licence, &QCheckBox::toggled, this, &ProfilePage::setLicence);
    // activated fires for a user's choice and not for setCurrentIndex(), so fill() and
    // setLicence() can move the box without writing m_values back.
    connect(m_licenceType, &QComboBox::activated, this,
            [this](int index) { m_values.licenseType = m_licenceType->itemData(index).toString(); });
    connect(m_car, &QCheckBox::toggled, this, [this](bool on) { m_values.hasCar = on; });
    return card;
}

// Both the "linked" label and the link button are created here; refreshState() shows one of them,
// depending on the account's providers.
QWidget *ProfilePage::buildAccountCard(QWidget *parent)
{
    QVBoxLayout *column = nullptr;
    QFrame *card = sectionCard(u"Informazioni Account"_s, parent, &column);
    m_accountEmail = new QLabel(card);
    m_accountCreated = new QLabel(card);
    column->addWidget(m_accountEmail);
    column->addWidget(m_accountCreated);
    m_googleLinked = new QLabel(u"✓ Accesso Google collegato"_s, card);
    m_googleLinked->setStyleSheet(u"color: #2E7D32;"_s);
    m_linkGoogle = new QPushButton(u"Collega accesso Google"_s, card);
    m_linkGoogle->setObjectName(u"linkGoogleButton"_s);
    column->addWidget(m_googleLinked, 0, Qt::AlignLeft);
    column->addWidget(m_linkGoogle, 0, Qt::AlignLeft);
    connect(m_linkGoogle, &QPushButton::clicked, this, [this] { linkGoogle(); });
    return card;
}

QString ProfilePage::errorText() const
{
    // Tests the banner's own hidden flag, so the text is reported even while the page is not on
    // screen.
    return m_error->isHidden() ? QString() : m_error->text();
}

QString ProfilePage::successText() const
{
    return m_success->isHidden() ? QString() : m_success->text();
}

// nullopt clears and hides the banner; any other value shows it, even an empty string.
void ProfilePage::setBanner(QLabel *target, const std::optional<QString> &text)
{
    target->setText(text.value_or(QString()));
    target->setVisible(text.has_value());
}

// Starts from a copy of m_values, so what has no text field (photo, groups, certificates, licence,
// car) is carried along, and then overwrites the ten text values with what is typed now.
OwnProfileValues ProfilePage::currentValues() const
{
    OwnProfileValues values = m_values;
    values.name = field(u"nameField"_s)->text();
    values.surname = field(u"surnameField"_s)->text();
    values.email = field(u"emailField"_s)->text();
    values.phone = field(u"phoneField"_s)->text();
    values.street = field(u"streetField"_s)->text();
    values.streetNumber = field(u"streetNumberField"_s)->text();
    values.zipCode = field(u"zipCodeField"_s)->text();
    values.city = field(u"cityField"_s)->text();
    values.province = field(u"provinceField"_s)->text();
    values.birthDate = field(u"birthDateField"_s)->text();
    return values;
}

void ProfilePage::fill(const OwnProfileValues &values)
{
    // Comes first because the calls below, refreshCertificates() among them, read m_values.
    m_values = values;
    field(u"nameField"_s)->setText(values.name);
    field(u"surnameField"_s)->setText(values.surname);
    field(u"emailField"_s)->setText(values.email);
    field(u"phoneField"_s)->setText(values.phone);
    field(u"streetField"_s)->setText(values.street);
    field(u"streetNumberField"_s)->setText(values.streetNumber);
    field(u"zipCodeField"_s)->setText(values.zipCode);
    field(u"cityField"_s)->setText(values.city);
    field(u"provinceField"_s)->setText(values.province);
    field(u"birthDateField"_s)->setText(values.birthDate);
    // Without the blocker, setChecked() could run setLicence(), which clears or defaults the
    // licence type and refreshes the page halfway through the filling.
    const QSignalBlocker blocker(m_licence);
    m_licence->setChecked(values.hasDriverLicense);
    // findData() gives -1 for a value that is not in the list, and max() raises it to the first
    // entry so that the box is never left without a selection. A profile without a type selects
    // "B".
    m_licenceType->setCurrentIndex(std::max(0, m_licenceType->findData(values.licenseType.value_or(u"B"_s))));
    m_car->setChecked(values.hasCar);
    refreshCertificates();
    // The photo is fetched in the background and appears later. Without a URL the avatar is left
    // as it is.
    if (values.photoUrl && !values.photoUrl->isEmpty())
        showPhoto(*values.photoUrl);
}

// Derives the page's visible state from the flags, m_values and the current account. It changes
// none of them, so it can be called after any change, as often as needed.
void ProfilePage::refreshState()
{
    const bool loaded = m_state->isLoaded();
    m_spinner->setVisible(m_loading);
    m_content->setVisible(!m_loading);
    // Without a profile that was read there is nothing to save.
    QWidget *focused = focusWidget();
    // Has to happen before the buttons are hidden or disabled below, because Qt moves the focus on
    // as soon as the focused widget can no longer hold it.
    if (focused && (focused == m_edit || focused == m_save || focused == m_cancel))
        setFocus(Qt::OtherFocusReason);
    m_buttons->setVisible(loaded);
    refreshBarActions(loaded);
    m_edit->setVisible(!m_editing);
    m_save->setVisible(m_editing);
    m_cancel->setVisible(m_editing);
    m_save->setBusy(m_busy);
    m_cancel->setEnabled(!m_busy);
    // The same three conditions guard pickImage(), so the button is enabled just when a press
    // would have an effect.
    m_camera->setEnabled(loaded && m_editing && !m_busy);
    // Read after setEnabled() above, so the colour matches the new state.
    m_camera->setStyleSheet(m_camera->isEnabled()
                                ? u"QToolButton { background: palette(highlight); border-radius: 14px; padding: 5px; }"_s
                                : u"QToolButton { background: #9E9E9E; border-radius: 14px; padding: 5px; }"_s);
    m_licenceType->setVisible(m_values.hasDriverLicense);
    m_licenceTypeCaption->setVisible(m_values.hasDriverLicense);
    m_linkGoogle->setEnabled(!m_busy);
    const std::optional<User> user = context().backend().accounts().currentUser();
    const bool linked = user && user->providerIds.contains(u"google.com"_s);
    m_googleLinked->setVisible(linked);
    m_linkGoogle->setVisible(!linked);
    m_accountEmail->setText(u"Email: "_s + (user && !user->email.isEmpty() ? user->email : u"N/A"_s));
    // createdAt counts microseconds and QDateTime takes milliseconds: 1700000000000000 becomes
    // 1700000000000. Zero stands for "unknown" or no user and shows N/A; the time is given in the
    // local zone.
    const qint64 created = user ? user->createdAt.micros() : 0;
    m_accountCreated->setText(u"Data registrazione: "_s
                              + (created > 0 ? QDateTime::fromMSecsSinceEpoch(created / 1000).toString(u"dd/MM/yyyy HH:mm"_s)
                                             : u"N/A"_s));
}

// Keeps the licence flag and type consistent: ticking without a type picks "B", and unticking
// drops the type. A user with "C" who unticks and ticks again therefore ends up with "B".
void ProfilePage::setLicence(bool on)
{
    m_values.hasDriverLicense = on;
    if (on && !m_values.licenseType)
        m_values.licenseType = u"B"_s;
    if (!on)
        m_values.licenseType.reset();
    m_licenceType->setCurrentIndex(std::max(0, m_licenceType->findData(m_values.licenseType.value_or(u"B"_s))));
    refreshState();
}

// Replaces the section's content with one of three views: loading, the names as chips, or "none
// assigned". The chips need both group ids and loaded names, so ids without names show the last
// view.
void ProfilePage::refreshGroups()
{
    // Deleting a widget also takes it out of its layout, and deleting null does nothing, so the
    // first call needs no special case.
    delete m_groupsContent;
    if (m_loadingGroups) {
        m_groupsContent = new QLabel(u"Caricamento gruppi..."_s);
    } else if (!m_values.groupIds.isEmpty() && !m_groupNames.isEmpty()) {
        m_groupsContent = new QWidget;
        auto *row = new QHBoxLayout(m_groupsContent);
        row->setContentsMargins(0, 0, 0, 0);
        QSet<QString> shown;
        for (const QString &name : m_groupNames) {
            // Different groups may share a name, which is shown once: "Nord", "Nord", "Sud" gives
            // two chips.
            if (shown.contains(name))
                continue;
            shown.insert(name);
            auto *chip = new QLabel(name, m_groupsContent);
            chip->setStyleSheet(u"QLabel { border: 1px solid palette(mid); border-radius: 12px; padding: 4px 10px; }"_s);
            row->addWidget(chip);
        }
        row->addStretch(1);
    } else {
        m_groupsContent = muted(u"Nessun gruppo assegnato"_s, nullptr);
    }
    m_groupsContent->setObjectName(u"groupsContent"_s);
    m_groupsColumn->addWidget(m_groupsContent);
}

// Rebuilds one checkbox per certificate in the company catalogue, ticked from m_values. An id the
// user holds that is missing from the catalogue gets no box but stays in m_values, so the next
// save still includes it.
void ProfilePage::refreshCertificates()
{
    if (!m_certificatesColumn)
        return;
    delete m_certificatesContent;
    const CompanySettingsProvider &settings = context().holder<CompanySettingsProvider>();
    const QList<CompanyCertificate> catalogue = settings.certificates();
    m_certificatesContent = new QWidget;
    auto *column = new QVBoxLayout(m_certificatesContent);
    column->setContentsMargins(0, 0, 0, 0);
    // An empty catalogue can mean that the settings are still loading, so the two cases get
    // different words.
    if (catalogue.isEmpty()) {
        column->addWidget(muted(settings.isLoading() ? u"Caricamento attestati..."_s
                                                     : u"Nessun attestato configurato. Aggiungili dalle impostazioni."_s,
                                m_certificatesContent));
    }
    for (const CompanyCertificate &certificate : catalogue) {
        auto *check = new QCheckBox(certificate.name, m_certificatesContent);
        // Set before the signal is connected, so the initial tick does not count as a user's
        // change.
        check->setChecked(m_values.certificates.contains(certificate.id));
        const QString id = certificate.id;
        connect(check, &QCheckBox::toggled, this, [this, id](bool on) {
            // Checks before adding so that an id is not stored twice, while removeAll() also
            // clears duplicates that came with the loaded profile.
            if (on && !m_values.certificates.contains(id))
                m_values.certificates << id;
            else if (!on)
                m_values.certificates.removeAll(id);
        });
        column->addWidget(check);
    }
    m_certificatesColumn->addWidget(m_certificatesContent);
}

// Reads the profile and ends in one of three ways: values to show, a failure to report, or neither
// when the user is signed out. It also serves cancelEditMode(), where m_loading is already false,
// so the form stays visible during the reload.
QCoro::Task<void> ProfilePage::loadUserProfile()
{
    QPointer<ProfilePage> self(this);
    std::optional<OwnProfileValues> loaded;
    std::optional<QString> failure;
    try {
        loaded = co_await m_state->load();
    } catch (const std::exception &error) {
        failure = userMessage(error, OtherErrorWords::Plain);
    }
    // The page may have been closed during the await, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    if (failure) {
        qCDebug(lcPeoplePages).noquote() << "Errore caricamento profilo: " + *failure;
        setBanner(m_error, u"Errore caricamento profilo: "_s + *failure);
        showSnackBar(this, u"Errore caricamento profilo: "_s + *failure);
    }
    if (loaded) {
        fill(*loaded);
        m_editing = false;
        setBanner(m_success, std::nullopt);
        // Not awaited, so loadFinished can be emitted before the names arrive; groupNamesLoaded
        // reports those. The dereference relies on companyId() being set once load() has returned
        // values.
        if (!loaded->groupIds.isEmpty())
            loadGroupNames(*m_state->companyId(), loaded->groupIds);
    }
    // Signed out meanwhile: the page keeps its loading view.
    if (loaded || failure)
        m_loading = false;
    refreshState();
    Q_EMIT loadFinished();
}

// Takes its arguments by value because the coroutine outlives the caller's variables. A failure is
// logged and keeps the names known so far; groupNamesLoaded is emitted in that case too.
QCoro::Task<void> ProfilePage::loadGroupNames(QString companyId, QStringList ids)
{
    QPointer<ProfilePage> self(this);
    m_loadingGroups = true;
    refreshGroups();
    std::optional<QStringList> names;
    try {
        names = co_await m_state->groupNames(companyId, ids);
    } catch (const std::exception &error) {
        qCDebug(lcPeoplePages) << "Errore caricamento nomi gruppi: " << error.what();
    }
    if (!self)
        co_return;
    if (names)
        m_groupNames = *names;
    // Cleared before refreshGroups(), which would otherwise keep showing the loading text.
    m_loadingGroups = false;
    refreshGroups();
    Q_EMIT groupNamesLoaded();
}

void ProfilePage::enterEditMode()
{
    m_editing = true;
    setBanner(m_success, u"Modalità modifica attiva."_s);
    setBanner(m_error, std::nullopt);
    refreshState();
}

void ProfilePage::cancelEditMode()
{
    m_editing = false;
    setBanner(m_success, std::nullopt);
    setBanner(m_error, std::nullopt);
    refreshState();
    // Reading the profile again discards the edits: fill() overwrites the fields and m_values with
    // the stored values.
    loadUserProfile();
}

// Checks the values, then sends them and reports the result. Failed checks return before m_busy is
// set, so they need no cleanup and emit no saveFinished.
QCoro::Task<void> ProfilePage::saveProfile()
{
    // Saving can be started from the page and from the bar, so a second start is ignored while one
    // is running.
    if (m_busy)
        co_return;
    // A snapshot: the values checked here are the ones sent and, on success, the ones kept in
    // m_values.
    const OwnProfileValues values = currentValues();
    const QMap<QString, QString> errors = ownProfileFieldErrors(values);
    // Visits all fields, so a message from an earlier attempt disappears once its value is
    // accepted. The errors are keyed by caption, and just three fields have one mapped here.
    for (FormField *each : m_fields) {
        const QString caption = each->objectName() == u"nameField" ? u"Nome"_s
                                : each->objectName() == u"surnameField" ? u"Cognome"_s
                                : each->objectName() == u"emailField" ? u"Email"_s
                                                                       : QString();
        each->setError(errors.contains(caption) ? std::optional(errors.value(caption)) : std::nullopt);
    }
    // The licence type is a combo box without an error line of its own, so its message goes to the
    // banner.
    if (errors.contains(u"Tipo di patente"_s)) {
        setBanner(m_error, u"Seleziona il tipo di patente posseduta."_s);
        setBanner(m_success, std::nullopt);
        co_return;
    }
    if (!errors.isEmpty())
        co_return;
    QPointer<ProfilePage> self(this);
    m_busy = true;
    setBanner(m_success, std::nullopt);
    setBanner(m_error, std::nullopt);
    refreshState();
    std::optional<QString> failure;
    try {
        co_await m_state->save(values);
    } catch (const OwnProfileRefusal &refusal) {
        // A refusal carries words meant for the user and is shown as it is; other exceptions are
        // turned into text by userMessage().
        failure = refusal.message();
    } catch (const std::exception &error) {
        failure = userMessage(error, OtherErrorWords::Plain);
    }
    if (!self)
        co_return;
    m_busy = false;
    if (failure) {
        // After a failure m_editing stays true and the fields are untouched, so the user can
        // correct them and try again.
        showSnackBar(this, u"Errore salvataggio profilo: "_s + *failure);
    } else {
        m_values = values;
        m_editing = false;
        showSnackBar(this, u"Profilo aggiornato con successo!"_s);
        setBanner(m_success, u"Profilo aggiornato con successo."_s);
    }
    refreshState();
    Q_EMIT saveFinished();
}

// Lets the user choose a file, uploads it and shows it. The page becomes busy after the choice, so
// cancelling the file dialog changes nothing.
QCoro::Task<void> ProfilePage::pickImage()
{
    if (!m_editing || m_busy || !m_state->isLoaded())
        co_return;
    QPointer<ProfilePage> self(this);
    std::optional<PickedFile> file;
    try {
        const QStringList filters{kImageFilter};
        file = co_await context().filePicker().pickFile(window(), u"Carica foto profilo"_s, filters);
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(this, u"Errore caricamento immagine: "_s + QString::fromUtf8(error.what()));
    }
    // Covers a closed page, a cancelled dialog and a failed one: after an exception `file` is
    // still empty.
    if (!self || !file)
        co_return;
    m_busy = true;
    m_avatar->setBusy(true);
    refreshState();
    std::optional<QString> failure;
    try {
        // Named first: GCC 12 destroys a braced temporary inside a co_await twice.
        PickedImage image{file->bytes, file->name, file->contentType};
        // The PickedImage is moved away, but `file` keeps its own bytes, which are used below to
        // show the photo without downloading it.
        const QString url = co_await m_state->uploadPhoto(std::move(image));
        if (self) {
            // Kept in m_values so that a later save sends the new address and not the previous
            // one.
            m_values.photoUrl = url;
            m_avatar->setImage(QImage::fromData(file->bytes));
        }
    } catch (const OwnProfileRefusal &refusal) {
        failure = refusal.message();
    } catch (const std::exception &error) {
        failure = userMessage(error, OtherErrorWords::Plain);
    }
    if (!self)
        co_return;
    m_busy = false;
    m_avatar->setBusy(false);
    showSnackBar(this, failure ? u"Errore caricamento immagine: "_s + *failure : u"Foto profilo aggiornata!"_s);
    refreshState();
    Q_EMIT photoFinished();
}

// Fetches the photo for the avatar. A failure is just logged and the avatar keeps what it shows,
// since the rest of the form works without a picture.
QCoro::Task<void> ProfilePage::showPhoto(QString url)
{
    QPointer<ProfilePage> self(this);
    QImage image;
    try {
        image = co_await m_images->load(url);
    } catch (const std::exception &error) {
        qCDebug(lcPeoplePages) << "profile photo not shown:" << error.what();
    }
    if (self && !image.isNull())
        m_avatar->setImage(image);
}

// Signs in to Google in the browser, then attaches the resulting tokens to the current account.
// Without a signed-in user, or while other work is running, it returns without a message.
QCoro::Task<void> ProfilePage::linkGoogle()
{
    if (m_busy || !context().backend().accounts().currentUser())
        co_return;
    QPointer<ProfilePage> self(this);
    m_busy = true;
    setBanner(m_success, std::nullopt);
    setBanner(m_error, std::nullopt);
    refreshState();
    std::optional<QString> failure;
    try {
        // A local of the coroutine, so it lives on in the coroutine's frame while authenticate()
        // is suspended.
        GoogleSignInService google(GoogleSignInConfig::fromSettings(), context().browser());
        const GoogleAccount account = co_await google.authenticate();
        // Needed between the two awaits, because context() belongs to the page, which may have
        // been closed during the sign-in.
        if (!self)
            co_return;
        co_await context().backend().accounts().linkWithGoogleCredential(account.idToken, account.accessToken);
    } catch (const BackendError &error) {
        // An authentication error shows its own message, or a general one if that is empty; other
        // backend errors get the "unexpected" prefix.
        failure = error.isAuthError() && !error.message().isEmpty() ? error.message()
                  : error.isAuthError()                             ? u"Errore nel collegamento con Google."_s
                                                                    : u"Errore non previsto: "_s + error.message();
    } catch (const std::exception &error) {
        failure = u"Errore non previsto: "_s + QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    m_busy = false;
    // One call serves both outcomes: with a failure the red banner gets its text, otherwise the
    // green one gets the fallback sentence.
    setBanner(failure ? m_error : m_success, failure.value_or(u"Account Google collegato correttamente."_s));
    // Reads the current user again, so a newly linked provider replaces the link button with the
    // "linked" label.
    refreshState();
}

} // namespace tarvio
