/*
 * Shows an employee's profile as one column of fields, fills it from starting values and hands the
 * result to the save service. Typed text stays in the widgets until currentValues() collects it,
 * while group, calling code, licence and car go into m_values as the user changes them, and the
 * certificates live in their card. Widgets have to be built before values are filled in, because
 * the later steps write straight to them. Group loading, photo picking and saving run as
 * coroutines that may outlive the form, so each checks a QPointer to it after waiting.
 */
#include "people/employee_profile_form.h"

#include "ui/busy_button.h"
#include "backend/accounts.h"
#include "backend/backend.h"
#include "backend/files.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/user_message.h"
#include "domain/company/country_dial_codes.h"
#include "domain/people/profile_form_start.h"
#include "domain/people/profile_save_request.h"
#include "domain/people/profile_save_service.h"
#include "people/certificates_card.h"
#include "people/logging.h"
#include "platform/file_picker.h"
#include "platform/network_image_loader.h"
#include "shell/app_context.h"
#include "ui/app_dialog.h"
#include "ui/calling_code_picker.h"
#include "ui/form_field.h"
#include "ui/icons.h"
#include "ui/material_icon.h"
#include "ui/notice_box.h"
#include "ui/round_avatar.h"
#include "ui/snack_bar.h"
#include "ui/status_colors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tarvio {

namespace {

constexpr int kAvatarRadius = 48;
// The order here is the order in the combo box. "B" has to stay in the list, because setLicence()
// preselects it.
const QStringList kLicenceClasses{u"AM"_s, u"A"_s, u"A1"_s, u"A2"_s, u"B"_s,
                                  u"BE"_s, u"C"_s, u"CE"_s, u"D"_s, u"DE"_s};
const QString kImageFilter = u"Immagini (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.heic)"_s;

// QLabel draws its text with the WindowText role, so the placeholder colour is copied into that
// role to make the note look subdued. The colour is read once, when the label is created.
QLabel *mutedNote(QWidget *parent)
{
    auto *note = new QLabel(parent);
    note->setWordWrap(true);
    QPalette muted = note->palette();
    muted.setColor(QPalette::WindowText, muted.color(QPalette::PlaceholderText));
    note->setPalette(muted);
    return note;
}

// The caption doubles as the accessible name, since a placeholder disappears once text is typed
// and the label above the field is not linked to it as a buddy.
QLineEdit *passwordEdit(const QString &caption, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    edit->setPlaceholderText(caption);
    edit->setAccessibleName(caption);
    edit->setMinimumHeight(36);
    return edit;
}

} // namespace

EmployeeProfileForm::EmployeeProfileForm(AppContext &context, EmployeeProfileFormSetup setup, QWidget *parent)
    : QWidget(parent), m_context(context), m_setup(std::move(setup)),
      m_images(new NetworkImageLoader(&context.backend().files(), this))
{
    setObjectName(u"employeeProfileForm"_s);
    CompanySettingsProvider &settings = m_context.holder<CompanySettingsProvider>();
    // A copy, so that the country code from the settings reaches the starting values while
    // m_setup.prefill stays as it was passed in. Later methods read the locked group, the invited
    // email and the invitation's catalogue from m_setup.
    ProfileFormPrefill prefill = m_setup.prefill;
    prefill.companyCountryCode = settings.countryCode();
    // The invitation's catalogue counts only while the settings hold no certificates; a settings
    // list with a single entry already wins. refreshCatalogue() makes the same choice later, so
    // change both together.
    m_values = startingProfileValues(m_setup.employee, prefill,
                                     settings.certificates().isEmpty() && prefill.inviteMode ? prefill.inviteCatalogue
                                                                                             : settings.certificates());
    // Set before buildFields(), because buildGroupSelector() fills its combo box from m_groups at
    // once. loadGroups() replaces this list when its read succeeds.
    if (prefill.inviteMode)
        m_groups = prefill.inviteGroups;

    // One column; whoever shows the form scrolls it (the dialog frame, the invitation page).
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // m_values has to be complete by now: the certificates card takes its ticked entries and photo
    // addresses from it on construction.
    buildFields(column);
    column->addStretch(1);
    setMinimumWidth(340);
    fillFields();

    connect(&settings, &CompanySettingsProvider::changed, this, [this] { refreshCatalogue(); });
    refreshCatalogue();
    // With an employee given, the flag is false whatever the sign-in state, and it stays so
    // because followSignIn() is not started in that case.
    m_needsAccount = !m_context.backend().accounts().currentUser() && !m_setup.employee;
    setNeedsAccount(m_needsAccount);
    if (!m_setup.employee)
        followSignIn();
    // The same condition under which buildFields() creates the group selector. The two must match,
    // because loadGroups() uses the progress bar that only the selector creates.
    if (m_setup.employee || m_setup.prefill.inviteMode)
        loadGroups();
}

EmployeeProfileForm::~EmployeeProfileForm() = default;

// Each widget is appended to the column, so the order of the statements is the order on screen.
// The layout must already be installed on the form, since the parent for the fields is taken from
// it.
void EmployeeProfileForm::buildFields(QVBoxLayout *column)
{
    QWidget *body = column->parentWidget();
    m_errorBox = new NoticeBox(NoticeBox::Kind::Error, body);
    m_errorBox->hide();
    column->addWidget(m_errorBox);
    m_missingBanner = new NoticeBox(NoticeBox::Kind::Warning, body);
    m_missingBanner->setTitle(u"Campi mancanti"_s);
    m_missingBanner->hide();
    column->addWidget(m_missingBanner);
    // An absent name and one made only of spaces both become empty here and show no field. The
    // field is for display: currentValues() does not read it back.
    const QString companyName = m_setup.companyName.value_or(QString()).trimmed();
    if (!companyName.isEmpty()) {
        auto *company = new FormField(u"Azienda"_s, body);
        company->setObjectName(u"companyField"_s);
        company->setText(companyName);
        company->edit()->setReadOnly(true);
        company->setNote(u"Campo compilato automaticamente dall'invito."_s);
        column->addWidget(company);
    }
    column->addWidget(buildPhotoPicker(), 0, Qt::AlignHCenter);

    const auto field = [body, column](const QString &caption, const QString &name) {
        auto *added = new FormField(caption, body);
        added->setObjectName(name);
        column->addWidget(added);
        return added;
    };
    m_name = field(u"Nome"_s, u"nameField"_s);
    m_surname = field(u"Cognome"_s, u"surnameField"_s);
    m_email = field(u"Email"_s, u"emailField"_s);
    m_email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    // Without an employee or an invitation m_group stays null, which refreshGroupSelector() checks
    // for.
    if (m_setup.employee || m_setup.prefill.inviteMode)
        column->addWidget(buildGroupSelector());

    // Both password fields and their labels share one container, so setNeedsAccount() can show or
    // hide them in a single step.
    m_passwordBox = new QWidget(body);
    auto *passwords = new QVBoxLayout(m_passwordBox);
    passwords->setContentsMargins(0, 0, 0, 0);
    m_password = passwordEdit(u"Password"_s, m_passwordBox);
    m_password->setObjectName(u"passwordField"_s);
    m_confirmPassword = passwordEdit(u"Conferma Password"_s, m_passwordBox);
    m_confirmPassword->setObjectName(u"confirmPasswordField"_s);
    passwords->addWidget(new QLabel(u"Password"_s, m_passwordBox));
    passwords->addWidget(m_password);
    passwords->addWidget(new QLabel(u"Conferma Password"_s, m_passwordBox));
    passwords->addWidget(m_confirmPassword);
    column->addWidget(m_passwordBox);

    column->addWidget(buildPhoneRow());
    m_street = field(u"Via"_s, u"streetField"_s);
    m_streetNumber = field(u"Numero civico"_s, u"streetNumberField"_s);
    m_zipCode = field(u"CAP"_s, u"zipCodeField"_s);
    m_zipCode->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    m_city = field(u"Citta"_s, u"cityField"_s);
    m_province = field(u"Provincia"_s, u"provinceField"_s);
    m_birthDate = field(u"Data di nascita (GG/MM/AAAA)"_s, u"birthDateField"_s);
    m_birthDate->edit()->setInputMethodHints(Qt::ImhDate);

    // From here on the card holds the ticked certificates and their photos. currentValues() asks
    // the card for them, so the lists in m_values keep only the starting state.
    CertificatesCard::Start start{m_setup.employee, m_values.certificates, m_values.certificatePhotoUrls};
    m_certificates = new CertificatesCard(std::move(start), m_context.filePicker(), *m_images, body);
    column->addWidget(m_certificates);
    column->addWidget(buildLicenceRows());

    m_saveButton = new BusyButton(u"Salva profilo"_s, body);
    m_saveButton->setMinimumHeight(40);
    m_saveButton->setObjectName(u"saveProfileButton"_s);
    m_saveButton->setDefault(true);
    // The returned task is dropped on purpose in this and the other click handlers: a QCoro task
    // starts at once and runs to its end without anyone holding it.
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    column->addWidget(m_saveButton);
}

QWidget *EmployeeProfileForm::buildPhotoPicker()
{
    auto *box = new QWidget(this);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    m_avatar = new RoundAvatar(kAvatarRadius, box);
    m_avatar->setObjectName(u"profileAvatar"_s);
    m_photoButton = new QPushButton(
        materialIcon(installedMaterialGlyph(icons::cameraAlt), palette().color(QPalette::Highlight), 18),
        u"Carica foto profilo"_s, box);
    m_photoButton->setObjectName(u"pickProfilePhoto"_s);
    m_photoButton->setFlat(true);
    connect(m_avatar, &QAbstractButton::clicked, this, [this] { pickPhoto(); });
    connect(m_photoButton, &QPushButton::clicked, this, [this] { pickPhoto(); });
    layout->addWidget(m_avatar, 0, Qt::AlignHCenter);
    layout->addWidget(m_photoButton, 0, Qt::AlignHCenter);
    return box;
}

QWidget *EmployeeProfileForm::buildGroupSelector()
{
    m_groupBox = new QWidget(this);
    auto *layout = new QVBoxLayout(m_groupBox);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(new QLabel(m_setup.prefill.inviteMode ? u"Gruppo assegnato dall'invito"_s : u"Gruppo assegnato"_s,
                                 m_groupBox));
    m_groupProgress = new QProgressBar(m_groupBox);
    // A range from 0 to 0 makes Qt show an endless busy animation instead of a percentage.
    m_groupProgress->setRange(0, 0);
    m_groupProgress->setTextVisible(false);
    m_groupProgress->setFixedHeight(4);
    m_groupProgress->hide();
    m_group = new QComboBox(m_groupBox);
    m_group->setObjectName(u"groupChoice"_s);
    m_group->setMinimumHeight(36);
    m_groupNote = mutedNote(m_groupBox);
    m_groupNote->setObjectName(u"groupNote"_s);
    layout->addWidget(m_groupProgress);
    layout->addWidget(m_group);
    layout->addWidget(m_groupNote);
    // activated fires only when the user chooses an entry, so refreshGroupSelector() can clear and
    // refill the box without changing the stored choice. The placeholder row carries an empty id,
    // which is stored as no group.
    connect(m_group, &QComboBox::activated, this, [this](int index) {
        const QString id = m_group->itemData(index).toString();
        m_values.selectedGroupId = id.isEmpty() ? std::nullopt : std::optional(id);
    });
    // Called last, since it writes to the combo box, the note and the surrounding box created
    // above.
    refreshGroupSelector();
    return m_groupBox;
}

QWidget *EmployeeProfileForm::buildPhoneRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_callingCode = new QPushButton(row);
    m_callingCode->setObjectName(u"callingCodeButton"_s);
    m_callingCode->setFixedSize(50, 36);
    QFont bold = m_callingCode->font();
    bold.setBold(true);
    m_callingCode->setFont(bold);
    connect(m_callingCode, &QPushButton::clicked, this, [this] { chooseCallingCode(); });
    m_phone = new FormField(u"Numero di telefono"_s, row);
    m_phone->setObjectName(u"phoneField"_s);
    m_phone->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    layout->addWidget(m_callingCode, 0, Qt::AlignBottom);
    layout->addWidget(m_phone, 1);
    return row;
}

QWidget *EmployeeProfileForm::buildLicenceRows()
{
    auto *box = new QWidget(this);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    m_licence = new QCheckBox(u"Possiedi una patente?"_s, box);
    m_licence->setObjectName(u"licenceSwitch"_s);
    layout->addWidget(m_licence);
    layout->addWidget(new QLabel(u"Tipo di patente"_s, box));
    m_licenceType = new QComboBox(box);
    m_licenceType->setObjectName(u"licenceType"_s);
    m_licenceType->setMinimumHeight(36);
    // The blank row at index 0 stands for no type. Lookups that find nothing return -1 and are
    // raised to 0, so they land here as well.
    m_licenceType->addItem(QString(), QString());
    for (const QString &type : kLicenceClasses)
        m_licenceType->addItem(type, type);
    layout->addWidget(m_licenceType);
    m_licenceError = new QLabel(box);
    m_licenceError->setObjectName(u"fieldError"_s);
    QPalette red = m_licenceError->palette();
    red.setColor(QPalette::WindowText, statusColors::red700);
    m_licenceError->setPalette(red);
    m_licenceError->hide();
    layout->addWidget(m_licenceError);
    auto *carRow = new QHBoxLayout;
    m_car = new QCheckBox(u"Automunito/a"_s, box);
    m_car->setObjectName(u"carCheck"_s);
    m_carIcon = new QLabel(box);
    m_carIcon->setPixmap(
        materialIconPixmap(installedMaterialGlyph(icons::directionsCar), 22, palette().color(QPalette::Highlight)));
    carRow->addWidget(m_car);
    carRow->addWidget(m_carIcon);
    carRow->addStretch(1);
    layout->addLayout(carRow);
    // toggled also fires when the code calls setChecked() with a new state, unlike activated on
    // the combo box below. fillFields() has to allow for that.
    connect(m_licence, &QCheckBox::toggled, this, [this](bool on) { setLicence(on); });
    connect(m_licenceType, &QComboBox::activated, this, [this](int index) {
        const QString type = m_licenceType->itemData(index).toString();
        m_values.licenseType = type.isEmpty() ? std::nullopt : std::optional(type);
    });
    connect(m_car, &QCheckBox::toggled, this, [this](bool on) {
        m_values.hasCar = on;
        m_carIcon->setVisible(on);
    });
    return box;
}

void EmployeeProfileForm::fillFields()
{
    m_name->setText(m_values.name);
    m_surname->setText(m_values.surname);
    m_email->setText(m_values.email);
    m_callingCode->setText(m_values.countryCode);
    m_phone->setText(m_values.phoneNumber);
    m_street->setText(m_values.street);
    m_streetNumber->setText(m_values.streetNumber);
    m_zipCode->setText(m_values.zipCode);
    m_city->setText(m_values.city);
    m_province->setText(m_values.province);
    m_birthDate->setText(m_values.birthDate);
    // setChecked() below can run setLicence(), which puts "B" where no type is set. The type is
    // therefore kept aside and put back: a profile with a licence but no type briefly gets "B",
    // then returns to no type and shows the blank row.
    const std::optional<QString> type = m_values.licenseType;
    m_licence->setChecked(m_values.hasDriverLicense);
    m_values.licenseType = type;
    m_licenceType->setCurrentIndex(std::max(0, m_licenceType->findData(type.value_or(QString()))));
    // Set explicitly because toggled is not emitted when the box already has the wanted state: for
    // a profile without a licence setLicence() never runs here. The car icon below is set for the
    // same reason.
    m_licenceType->setEnabled(m_values.hasDriverLicense);
    m_car->setChecked(m_values.hasCar);
    m_carIcon->setVisible(m_values.hasCar);
    if (m_values.photoUrl && !m_values.photoUrl->isEmpty())
        showStoredPhoto(*m_values.photoUrl);
}

// Reacts to sign-in changes while a newcomer fills in the form: signing in hides the password
// fields and offers the account's details, signing out brings the password fields back.
void EmployeeProfileForm::followSignIn()
{
    m_context.backend().accounts().onAuthStateChanged(this, [this](const std::optional<User> &user) {
        setNeedsAccount(!user);
        if (!user)
            return;
        const QString typed = m_email->text();
        // The account's email replaces an empty field or one that still holds the invitation's
        // address unchanged. Anything else was typed by the user and is kept.
        if (!user->email.isEmpty()
            && (typed.trimmed().isEmpty() || typed == m_setup.prefill.email.value_or(QString())))
            m_email->setText(user->email);
        const DisplayNameParts parts = splitDisplayName(user->displayName);
        // Names are filled in only where the field is blank, so neither typed text nor a prefilled
        // name is overwritten.
        if (parts.first && m_name->text().trimmed().isEmpty())
            m_name->setText(*parts.first);
        if (parts.rest && m_surname->text().trimmed().isEmpty())
            m_surname->setText(*parts.rest);
    });
}

void EmployeeProfileForm::setNeedsAccount(bool needs)
{
    m_needsAccount = needs;
    m_passwordBox->setVisible(needs);
}

// Runs once at construction and again on each change of the company settings. The card is told
// that loading is under way only while there is nothing to list; an invitation's catalogue counts
// as something to list.
void EmployeeProfileForm::refreshCatalogue()
{
    const CompanySettingsProvider &settings = m_context.holder<CompanySettingsProvider>();
    QList<CompanyCertificate> catalogue = settings.certificates();
    // A newcomer signed out reads no company settings: the invitation brought the catalogue.
    if (catalogue.isEmpty() && m_setup.prefill.inviteMode)
        catalogue = m_setup.prefill.inviteCatalogue;
    m_values.catalogue = catalogue;
    m_certificates->setCatalogue(catalogue, settings.isLoading() && catalogue.isEmpty());
}

// The other methods read the lock through here rather than from the prefill, so that they all
// compare the same normalised id.
std::optional<QString> EmployeeProfileForm::lockedGroupId() const
{
    return normalizeGroupId(m_setup.prefill.lockedGroupId);
}

QString EmployeeProfileForm::lockedGroupName() const
{
    const std::optional<QString> locked = lockedGroupId();
    if (!locked)
        return {};
    for (const GroupOption &group : m_groups)
        if (group.id == *locked)
            return group.name;
    // The id itself serves as the name until the group is known; ensureLockedGroupPresence() later
    // adds the group with its looked-up name.
    return *locked;
}

// Rebuilds the combo box from m_groups, the locked group and the stored choice. It may be called
// repeatedly, as it changes no stored value.
void EmployeeProfileForm::refreshGroupSelector()
{
    if (!m_group)
        return;
    const std::optional<QString> locked = lockedGroupId();
    m_group->clear();
    m_group->addItem(u"Seleziona un gruppo"_s, QString());
    bool lockedListed = false;
    for (const GroupOption &group : std::as_const(m_groups)) {
        m_group->addItem(group.name, group.id);
        lockedListed = lockedListed || (locked && group.id == *locked);
    }
    // A locked group missing from m_groups still gets a row, so that it can be shown as selected
    // while the list is loading or after loading failed.
    if (locked && !lockedListed)
        m_group->addItem(lockedGroupName(), *locked);
    // The stored choice comes first, then the locked group, then the placeholder. An id without a
    // row gives -1, which becomes 0, the placeholder row.
    const QString shown = m_values.selectedGroupId.value_or(locked.value_or(QString()));
    m_group->setCurrentIndex(std::max(0, m_group->findData(shown)));
    if (!m_setup.prefill.inviteMode)
        m_groupNote->setText(u"Visibile solo agli amministratori."_s);
    else if (locked)
        m_groupNote->setText(u"Deve corrispondere a \""_s % lockedGroupName() % u"\"."_s);
    // An invitation without a group leaves nothing to choose.
    m_groupBox->setVisible(!m_setup.prefill.inviteMode || locked.has_value());
}

// Loads the company's groups, then makes sure that the locked one is among them. groupsLoaded is
// emitted after a failed read too, so it means that the attempt is over, not that the list is
// fresh.
QCoro::Task<void> EmployeeProfileForm::loadGroups()
{
    QPointer<EmployeeProfileForm> self(this);
    m_loadingGroups = true;
    m_groupProgress->show();
    QList<GroupOption> groups;
    // Tells a failed read from an empty result: after a failure the earlier m_groups, such as
    // those from the invitation, are kept, while an empty result replaces them.
    bool loaded = false;
    try {
        groups = co_await ProfileGroupChoices(m_context.backend().documents()).companyGroups(m_setup.prefill.companyId);
        loaded = true;
    } catch (const std::exception &error) {
        qCDebug(lcPeoplePages) << "groups not loaded:" << error.what();
    }
    if (!self)
        co_return;
    m_loadingGroups = false;
    m_groupProgress->hide();
    if (loaded) {
        m_groups = groups;
        if (m_setup.prefill.inviteMode && !m_values.selectedGroupId)
            m_values.selectedGroupId = lockedGroupId();
    }
    refreshGroupSelector();
    co_await ensureLockedGroupPresence();
    if (self)
        Q_EMIT groupsLoaded();
}

// Adds the locked group to m_groups when the loaded list lacks it, and selects it if nothing is
// selected yet. An existing choice is left alone, even when it differs from the lock.
QCoro::Task<void> EmployeeProfileForm::ensureLockedGroupPresence()
{
    const std::optional<QString> locked = lockedGroupId();
    if (!locked)
        co_return;
    const bool listed = std::any_of(m_groups.cbegin(), m_groups.cend(),
                                    [&locked](const GroupOption &group) { return group.id == *locked; });
    if (!listed) {
        QPointer<EmployeeProfileForm> self(this);
        const QString name = co_await ProfileGroupChoices(m_context.backend().documents()).groupName(*locked);
        if (!self)
            co_return;
        m_groups.append(GroupOption{*locked, name});
    }
    if (!m_values.selectedGroupId)
        m_values.selectedGroupId = locked;
    refreshGroupSelector();
}

QCoro::Task<void> EmployeeProfileForm::pickPhoto()
{
    QPointer<EmployeeProfileForm> self(this);
    std::optional<PickedFile> file;
    try {
        const QStringList filters{kImageFilter};
        file = co_await m_context.filePicker().pickFile(window(), u"Carica foto profilo"_s, filters);
    } catch (const std::exception &error) {
        qCDebug(lcPeoplePages) << "profile photo not read:" << error.what();
    }
    // No file, whether none was chosen or reading it failed, leaves an earlier pick and the avatar
    // as they were.
    if (!self || !file)
        co_return;
    // The picture is only held and previewed here; save() passes it on for upload.
    m_pickedPhoto = PickedImage{file->bytes, file->name, file->contentType};
    m_avatar->setImage(QImage::fromData(file->bytes));
}

QCoro::Task<void> EmployeeProfileForm::chooseCallingCode()
{
    QPointer<EmployeeProfileForm> self(this);
    const std::optional<QString> code = co_await pickCallingCode(this, callingCodeRows(countryDialCodes()));
    if (!self || !code)
        co_return;
    m_values.countryCode = *code;
    m_callingCode->setText(*code);
}

// The address is taken by value because the coroutine can outlive its caller, and a parameter
// taken by value is kept in the coroutine's own frame.
QCoro::Task<void> EmployeeProfileForm::showStoredPhoto(QString url)
{
    QPointer<EmployeeProfileForm> self(this);
    QImage image;
    try {
        image = co_await m_images->load(url);
    } catch (const std::exception &error) {
        qCDebug(lcPeoplePages) << "profile photo not shown:" << error.what();
    }
    // A photo picked while the stored one was loading takes precedence, so the late result must
    // not replace its preview.
    if (self && !m_pickedPhoto)
        m_avatar->setImage(image);
}

// Keeps the type in line with the switch: without a licence there is no type, and turning the
// switch on suggests "B" when none is set. Going from "C" to off and on again therefore ends at
// "B", not "C".
void EmployeeProfileForm::setLicence(bool on)
{
    m_values.hasDriverLicense = on;
    if (on && !m_values.licenseType)
        m_values.licenseType = u"B"_s;
    if (!on)
        m_values.licenseType.reset();
    // Row 0 is blank, so "B", the fifth class, is at index 5. Setting the index from code does not
    // emit activated, so m_values is not written a second time.
    m_licenceType->setCurrentIndex(std::max(0, m_licenceType->findData(m_values.licenseType.value_or(QString()))));
    m_licenceType->setEnabled(on);
}

// Starts from m_values, which already has the group, calling code, licence, car and photo address,
// and lays the widgets' contents over it. Text is passed on as typed, without trimming.
ProfileFormValues EmployeeProfileForm::currentValues() const
{
    ProfileFormValues values = m_values;
    values.needsAccount = m_needsAccount;
    values.name = m_name->text();
    values.surname = m_surname->text();
    values.email = m_email->text();
    values.phoneNumber = m_phone->text();
    values.street = m_street->text();
    values.streetNumber = m_streetNumber->text();
    values.zipCode = m_zipCode->text();
    values.city = m_city->text();
    values.province = m_province->text();
    values.birthDate = m_birthDate->text();
    values.password = m_password->text();
    values.confirmPassword = m_confirmPassword->text();
    values.certificates = m_certificates->certificates();
    values.certificatePhotoUrls = m_certificates->photoUrls();
    values.groupNames.clear();
    for (const GroupOption &group : m_groups)
        values.groupNames.insert(group.id, group.name);
    return values;
}

// Fields without an entry in the map get their error cleared, so calling this with an empty map
// removes the messages of an earlier attempt.
void EmployeeProfileForm::showFieldErrors(const QMap<QString, QString> &errors)
{
    const auto errorOf = [&errors](const QString &key) -> std::optional<QString> {
        return errors.contains(key) ? std::optional(errors.value(key)) : std::nullopt;
    };
    m_name->setError(errorOf(u"name"_s));
    m_surname->setError(errorOf(u"surname"_s));
    m_email->setError(errorOf(u"email"_s));
    m_licenceError->setText(errors.value(u"licenseType"_s));
    m_licenceError->setVisible(errors.contains(u"licenseType"_s));
}

// Passing no message hides the box; save() does this before each attempt that gets past the field
// checks.
void EmployeeProfileForm::setError(const std::optional<QString> &message)
{
    m_errorBox->setMessage(message.value_or(QString()));
    m_errorBox->setVisible(message.has_value());
    if (!message)
        return;
    // The box sits at the top, the save button at the bottom: scroll the error into view.
    for (QWidget *above = parentWidget(); above; above = above->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(above)) {
            // The zero delay lets the event loop run first, so the newly shown box can be laid out
            // before its position is used. The scroll area is the timer's context, which cancels
            // the call if it is destroyed, and the QPointer covers the box being destroyed first.
            QTimer::singleShot(0, scroll, [scroll, box = QPointer<QWidget>(m_errorBox)] {
                if (box)
                    scroll->ensureWidgetVisible(box);
            });
            break;
        }
    }
}

QString EmployeeProfileForm::errorMessage() const
{
    // isHidden() reflects only the box's own hide or show. isVisible() would also be false while
    // the form or its window is not on screen, and the message would be lost.
    return m_errorBox->isHidden() ? QString() : m_errorBox->message();
}

void EmployeeProfileForm::setMissingFields(const QStringList &fields)
{
    m_missingFields = fields;
    m_missingBanner->setMessage(fields.join(u", "_s));
    m_missingBanner->setVisible(!fields.isEmpty());
}

void EmployeeProfileForm::setSaving(bool saving)
{
    m_saving = saving;
    m_saveButton->setBusy(saving);
}

// Checks the fields, saves the values with the picked photos, then shows either an error or the
// outcome. Attempts stopped by the first two checks emit no saveFinished; the other paths emit it
// if the form still exists.
QCoro::Task<void> EmployeeProfileForm::save()
{
    if (m_saving)
        co_return;
    // A snapshot taken before waiting, so edits made while the save runs do not alter what is
    // being sent.
    const ProfileFormValues values = currentValues();
    const QMap<QString, QString> fieldErrors = profileFieldErrors(values);
    showFieldErrors(fieldErrors);
    if (!fieldErrors.isEmpty())
        co_return;
    QPointer<EmployeeProfileForm> self(this);
    setSaving(true);
    setError(std::nullopt);
    setMissingFields({});
    ProfilePhotos photos{m_pickedPhoto, m_certificates->pickedPhotos()};
    ProfileSaveProgress progress;
    // The callbacks run while the save is under way, possibly after the form was closed, so they
    // capture the guarded pointer and not the form itself.
    progress.uploadingPhoto = [self](bool on) {
        if (self) {
            self->m_avatar->setBusy(on);
            self->m_photoButton->setEnabled(!on);
        }
    };
    // Keeps the stored address and drops the pick. If a later step fails and the user saves again,
    // the photo is not handed over for upload a second time.
    progress.photoStored = [self](const QString &url) {
        if (self) {
            self->m_values.photoUrl = url;
            self->m_pickedPhoto.reset();
        }
    };
    progress.certificatePhotosStored = [self](const QMap<QString, QString> &urls) {
        if (self)
            self->m_certificates->setStoredPhotos(urls);
    };
    // Copied out of m_setup because it must still be callable once the form, and m_setup with it,
    // is gone.
    const std::function<void()> onCompleted = m_setup.onCompleted;
    std::optional<ProfileSaveOutcome> outcome;
    std::optional<QString> failure;
    try {
        outcome = co_await ProfileSaveService(m_context.backend()).save(values, photos, progress);
    } catch (const ProfileSaveError &refused) {
        failure = refused.message();
    } catch (const std::exception &error) {
        failure = userMessage(error, OtherErrorWords::Plain);
    }
    const bool complete = outcome && outcome->complete;
    // Called before the check on the form, so that a completed save is reported even when the form
    // was closed meanwhile. The check comes after it, which also covers a callback that destroys
    // the form.
    if (complete && onCompleted)
        onCompleted();
    if (!self)
        co_return;
    setSaving(false);
    if (failure) {
        setError(*failure);
        Q_EMIT saveFinished(false);
        co_return;
    }
    // outcome is set at this point: the save either returned one or threw, and the failure branch
    // above has already left.
    showSnackBar(this, outcome->message);
    if (!complete)
        setMissingFields(outcome->missingFields);
    Q_EMIT saveFinished(complete);
    // An incomplete save leaves the dialog open with the missing fields listed in the banner.
    if (complete && !m_setup.prefill.inviteMode)
        closeAppDialog(this, true);
}

} // namespace tarvio
