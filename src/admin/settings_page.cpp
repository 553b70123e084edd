/*
 * Builds the settings page once and then keeps it current through a set of show methods, each of
 * which rereads its source and rewrites the widgets it covers. The constructor creates the
 * widgets, connects the change signals of the providers and the administrator tests to those
 * methods, and runs them once for the starting state. User actions go the other way: a tile click
 * starts a coroutine that picks a value, hands it to a provider and reports the outcome in a snack
 * bar. Since the page can close while a coroutine waits, each holds a QPointer to it and checks
 * that before reporting.
 */
#include "admin/settings_page.h"

#include "admin/certificates_section.h"
#include "admin/company_country_code.h"
#include "admin/company_logo_upload.h"
#include "admin/drawer_order_section.h"
#include "ui/icons.h"
#include "ui/page_parts.h"
#include "admin/role_privileges_section.h"
#include "admin/setting_tile.h"
#include "domain/admin/admin_tests.h"
#include "domain/company/company_requirements.h"
#include "domain/admin/company_details.h"
#include "domain/company/app_localizations.h"
#include "domain/company/company_logo_provider.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/language_provider.h"
#include "domain/company/theme_provider.h"
#include "domain/company/timezone_options.h"
#include "domain/company/user_message.h"
#include "shell/app_context.h"
#include "shell/onboarding_service.h"
#include "shell/responsive_app_bar.h"
#include "ui/busy_button.h"
#include "ui/list_picker.h"
#include "ui/loading_widget.h"
#include "ui/snack_bar.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

constexpr int kNarrowWidth = 600;
constexpr int kHeadingPoints = 14;
// The position is the button id in the theme group. showTheme and the names in showLabels use the
// same order, 0 system, 1 light, 2 dark, so a change here must be made in all three places.
const ThemeModeOption kThemeOptions[] = {ThemeModeOption::System, ThemeModeOption::Light, ThemeModeOption::Dark};

// One button of the theme choice. The chosen one is filled with the primary colour and drawn
// bold, so it reads at a glance in either theme (the style's own pressed look barely differs
// from the others). No style sheet: a widget with one no longer follows its parent's palette.
class ThemeSegment : public QPushButton {
public:
    static constexpr int kSidePadding = 16;
    static constexpr int kTopPadding = 6;

    // The row has to be the button's parent as well as the filtered object: eventFilter compares
    // against parent() and paint reads the parent's palette.
    explicit ThemeSegment(QWidget *row) : QPushButton(row)
    {
        setObjectName(u"themeSegment"_s);
        setCheckable(true);
        row->installEventFilter(this);
        // The signal toggled also fires for setChecked and for the button that an exclusive group
        // unchecks, so both the old and the new choice are repainted, whether the user or
        // showTheme moved it.
        connect(this, &QPushButton::toggled, this, &ThemeSegment::paint);
        paint();
    }

    // Always room for the label in bold, so it shows whole once chosen and the row does not
    // shift when the choice moves.
    QSize sizeHint() const override
    {
        QFont bold = font();
        bold.setBold(true);
        QSize hint = QPushButton::sizeHint();
        // A bold label 50 pixels wide asks for at least 50 + 2 * 16 = 82, and a 17 pixel line for
        // at least 17 + 2 * 6 = 29; the style's own hint wins where it is larger.
        hint.setWidth(std::max(hint.width(), QFontMetrics(bold).horizontalAdvance(text()) + 2 * kSidePadding));
        hint.setHeight(std::max(hint.height(), fontMetrics().height() + 2 * kTopPadding));
        return hint;
    }
    // The same size as a minimum keeps a layout from squeezing the button below its bold label.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The row's palette changes with the theme; the chosen colours are taken from it again.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::PaletteChange)
            paint();
        // Returning false lets the row handle the event itself too.
        return false;
    }

private:
    void paint()
    {
        // Starts from the row's palette and not from the button's own, which may still hold the
        // highlight colours of an earlier checked state. An unchecked button thus gets its normal
        // colours back without a separate reset.
        QPalette colours = parentWidget()->palette();
        if (isChecked()) {
            colours.setColor(QPalette::Button, colours.color(QPalette::Highlight));
            colours.setColor(QPalette::ButtonText, colours.color(QPalette::HighlightedText));
        }
        // This raises a palette change on the button, not on the row, so the event filter does not
        // call paint again.
        setPalette(colours);
        QFont shown = font();
        shown.setBold(isChecked());
        // A theme change alone leaves the weight as it was, and skipping setFont then spares a
        // needless font change and new layout.
        if (shown != font())
            setFont(shown);
    }
};

QWidget *centredSpinner(QWidget *parent)
{
    auto *spinner = new LoadingWidget(parent);
    spinner->setFixedHeight(48);
    return spinner;
}

} // namespace

SettingsPage::SettingsPage(AppContext &context, QWidget *parent)
    : SignedInPage(context, QString(), parent), m_tests(new AdminTests(context.backend(), this))
{
    setPageTour(OnboardingPage::Settings);
    setObjectName(u"settingsPage"_s);
    setDrawerMinimumWidth(kNarrowWidth);
    // The body has to exist before the connections and the show calls below, because the tiles,
    // buttons and sections they use are null until buildBody has run.
    setBody(buildBody());
    connect(&context.holder<ThemeProvider>(), &ThemeProvider::changed, this, &SettingsPage::showTheme);
    connect(&context.holder<LanguageProvider>(), &LanguageProvider::changed, this, &SettingsPage::showLabels);
    connect(&context.holder<CompanySettingsProvider>(), &CompanySettingsProvider::changed, this,
            &SettingsPage::showCompanySettings);
    connect(&context.holder<CompanyLogoProvider>(), &CompanyLogoProvider::changed, this, &SettingsPage::showLogo);
    connect(m_tests, &AdminTests::changed, this, &SettingsPage::showAccess);
    // The lambdas drop the returned task. A QCoro task starts at once and runs on without its
    // handle, so the coroutine can outlast both the click and the page.
    connect(m_countryCode, &SettingTile::clicked, this, [this] { selectCountryCode(); });
    connect(m_timezone, &SettingTile::clicked, this, [this] { selectTimezone(); });
    connect(m_language, &SettingTile::clicked, this, [this] { selectLanguage(); });
    connect(m_tours, &QPushButton::clicked, this, [this] { restartTours(); });
    connect(m_uploadLogo, &SettingTile::clicked, this, [this] { pickAndUploadLogo(); });
    // The signals report only later changes, so each view is filled once by hand here. showLabels
    // also fills the language subtitle through showLanguage.
    showLabels();
    showTheme();
    showCompanySettings();
    showLogo();
    showAccess();
}

// Creates the widgets from top to bottom in display order and returns the scroll area that holds
// the card. Headings and the three setting tiles start without text, which showLabels and the
// other show methods supply, so a language change needs no rebuild.
QWidget *SettingsPage::buildBody()
{
    const PageCard page = buildPageCard(u"settingsCard"_s);
    QFrame *card = page.card;
    QVBoxLayout *column = page.column;
    column->setSpacing(12);
    m_themeHeading = headingLabel(QString(), kHeadingPoints, card);
    column->addWidget(m_themeHeading);
    column->addWidget(buildThemeChoice(card));
    m_tours = new BusyButton(u"Rivedi tour onboarding"_s, card);
    m_tours->setObjectName(u"toursButton"_s);
    column->addWidget(m_tours, 0, Qt::AlignLeft);
    m_companyHeading = headingLabel(QString(), kHeadingPoints, card);
    column->addWidget(m_companyHeading);
    m_countryCode = new SettingTile(icons::flag, card);
    m_countryCode->setObjectName(u"countryCodeTile"_s);
    m_timezone = new SettingTile(icons::schedule, card);
    m_timezone->setObjectName(u"timezoneTile"_s);
    m_language = new SettingTile(icons::language, card);
    m_language->setObjectName(u"languageTile"_s);
    column->addWidget(m_countryCode);
    column->addWidget(m_timezone);
    column->addWidget(m_language);
    column->addWidget(buildAdministrationBlock(card));
    m_certificates = new CertificatesSection(context(), card);
    column->addWidget(m_certificates);
    column->addWidget(buildLogoBlock(card));
    return page.scroll;
}

QWidget *SettingsPage::buildThemeChoice(QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_themeChoice = new QButtonGroup(row);
    m_themeChoice->setExclusive(true);
    for (int index = 0; index < 3; ++index) {
        auto *segment = new ThemeSegment(row);
        // The loop index becomes the button's id, which idClicked later hands back as an index
        // into kThemeOptions: id 2 selects Dark.
        m_themeChoice->addButton(segment, index);
        layout->addWidget(segment);
    }
    layout->addStretch(1);
    // idClicked comes from user clicks, not from setChecked, so showTheme can move the choice
    // without writing the mode back to the provider. Exceptions are caught inside the slot because
    // they must not pass through Qt's signal delivery.
    connect(m_themeChoice, &QButtonGroup::idClicked, this, [this](int index) {
        try {
            context().holder<ThemeProvider>().setThemeMode(kThemeOptions[index]);
        } catch (const std::exception &error) {
            tell(u"Errore: "_s % userMessage(error));
        }
    });
    return row;
}

// Holds nothing but a spinner at first. showAccess adds the content below it once the company
// administrator test says yes, so other users never cause those sections to be built.
QWidget *SettingsPage::buildAdministrationBlock(QWidget *parent)
{
    m_adminBlock = new QWidget(parent);
    m_adminBlock->setObjectName(u"administrationBlock"_s);
    auto *layout = new QVBoxLayout(m_adminBlock);
    layout->setContentsMargins(0, 0, 0, 0);
    m_adminSpinner = centredSpinner(m_adminBlock);
    layout->addWidget(m_adminSpinner);
    return m_adminBlock;
}

// Built once, on the first yes, and kept: what the user changed there survives every later
// change of the holders.
void SettingsPage::buildAdministrationContent()
{
    m_adminContent = new QWidget(m_adminBlock);
    auto *layout = new QVBoxLayout(m_adminContent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // The spinner and the drawer section take the same place in the layout; showAccess shows one
    // of them at a time, depending on whether the super administrator test is still pending.
    m_drawerSpinner = centredSpinner(m_adminContent);
    layout->addWidget(m_drawerSpinner);
    m_drawerOrder = new DrawerOrderSection(context(), m_adminContent);
    layout->addWidget(m_drawerOrder);
    layout->addWidget(headingLabel(u"Ruoli e privilegi"_s, kHeadingPoints, m_adminContent));
    m_roles = new RolePrivilegesSection(context().backend(), m_adminContent);
    layout->addWidget(m_roles);
    // The content joins the layout that already holds the spinner. Setting m_adminContent is also
    // what stops showAccess from building a second copy.
    m_adminBlock->layout()->addWidget(m_adminContent);
}

QWidget *SettingsPage::buildLogoBlock(QWidget *parent)
{
    m_logoBlock = new QWidget(parent);
    m_logoBlock->setObjectName(u"logoBlock"_s);
    auto *layout = new QVBoxLayout(m_logoBlock);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(headingLabel(u"Logo Aziendale"_s, kHeadingPoints, m_logoBlock));
    // The caption and the image share one container, so showLogo can hide both with one call when
    // the company has no logo.
    m_currentLogo = new QWidget(m_logoBlock);
    auto *current = new QVBoxLayout(m_currentLogo);
    current->setContentsMargins(0, 0, 0, 0);
    current->addWidget(new QLabel(u"Logo attuale:"_s, m_currentLogo));
    m_logoImage = new NetworkImageLabel(context(), 100, m_currentLogo);
    m_logoImage->setMaximumWidth(100);
    current->addWidget(m_logoImage);
    layout->addWidget(m_currentLogo);
    m_uploadLogo = new SettingTile(icons::image, m_logoBlock);
    m_uploadLogo->setObjectName(u"uploadLogoTile"_s);
    m_uploadLogo->setTitle(u"Carica nuovo logo"_s);
    m_uploadLogo->setSubtitle(u"Seleziona un'immagine dalla galleria"_s);
    layout->addWidget(m_uploadLogo);
    return m_logoBlock;
}

// Rewrites the texts that come from the language provider, at the start and after each of its
// changes. Texts written as literals in the build methods are not touched.
void SettingsPage::showLabels()
{
    const AppLocalizations &words = context().holder<LanguageProvider>().labels();
    appBar()->setTitle(words.settings());
    m_themeHeading->setText(words.theme());
    m_companyHeading->setText(words.companySettings());
    const QString names[] = {words.system(), words.light(), words.dark()};
    for (int index = 0; index < 3; ++index)
        m_themeChoice->button(index)->setText(names[index]);
    m_countryCode->setTitle(words.countryCode());
    m_timezone->setTitle(words.timezone());
    m_language->setTitle(words.language());
    showLanguage();
}

void SettingsPage::showTheme()
{
    const ThemeModeOption option = context().holder<ThemeProvider>().option();
    // Anything other than Light or Dark falls to index 0, the system choice.
    const int index = option == ThemeModeOption::Light ? 1 : option == ThemeModeOption::Dark ? 2 : 0;
    m_themeChoice->button(index)->setChecked(true);
}

void SettingsPage::showCompanySettings()
{
    const CompanySettingsProvider &settings = context().holder<CompanySettingsProvider>();
    // Without a stored code the subtitle falls back to +39, followed by the country found for that
    // prefix. This affects the display alone; nothing is written to the settings.
    const QString prefix = settings.countryCode().value_or(u"+39"_s);
    m_countryCode->setSubtitle(prefix % u" - "_s % countryOfPrefix(prefix));
    m_countryCode->setBusy(settings.isLoading());
    m_timezone->setSubtitle(settings.timezoneLabel());
    m_timezone->setBusy(settings.isLoading());
}

void SettingsPage::showLanguage()
{
    m_language->setSubtitle(LanguageProvider::getLanguageName(context().holder<LanguageProvider>().localeCode()));
}

void SettingsPage::showLogo()
{
    const CompanyLogoProvider &logo = context().holder<CompanyLogoProvider>();
    const std::optional<QString> url = logo.logoUrl();
    // A missing address and an empty one are treated alike: the container is hidden and the image
    // label keeps its last address, unseen.
    m_currentLogo->setVisible(url && !url->isEmpty());
    if (url && !url->isEmpty())
        m_logoImage->setUrl(*url);
    m_uploadLogo->setBusy(logo.isUploading());
    // The spinner alone would not block clicks, so the tile is also made inactive. A click during
    // a running upload therefore starts no second one.
    m_uploadLogo->setActive(!logo.isUploading());
}

// Applies both administrator tests to the page and may run any number of times. While the company
// test is pending, the block shows its spinner; on yes, the spinner gives way to the content; on
// no, the whole block is hidden. Content already built is then hidden rather than deleted, so a
// later yes brings back the same widgets.
void SettingsPage::showAccess()
{
    const bool companyAdmin = m_tests->isCompanyAdmin();
    m_countryCode->setActive(companyAdmin);
    m_timezone->setActive(companyAdmin);
    m_adminBlock->setVisible(m_tests->companyAdmin() != AdminTests::Answer::No);
    m_adminSpinner->setVisible(m_tests->companyAdmin() == AdminTests::Answer::Pending);
    // Building comes before the visibility steps below, so that a first yes sets up the new
    // sections in the same pass.
    if (companyAdmin && !m_adminContent)
        buildAdministrationContent();
    if (m_adminContent) {
        m_adminContent->setVisible(companyAdmin);
        m_drawerSpinner->setVisible(m_tests->superAdmin() == AdminTests::Answer::Pending);
        m_drawerOrder->setVisible(m_tests->superAdmin() != AdminTests::Answer::Pending);
        m_drawerOrder->setSuperAdmin(m_tests->isSuperAdmin());
    }
    m_certificates->setCompanyAdmin(companyAdmin);
    // The upload itself asks the company administrator test: the block is offered to the same users.
    m_logoBlock->setVisible(companyAdmin);
    // Emitted last, when all the parts agree with the current answers. The constructor's own call
    // also emits it, before outside code can have connected to the new page.
    Q_EMIT accessShown();
}

void SettingsPage::tell(const QString &message)
{
    showSnackBar(this, message, SnackBarStyle::Selectable);
}

// The index is 0 system, 1 light or 2 dark; QButtonGroup gives null for an id it does not hold.
QAbstractButton *SettingsPage::themeButton(int index) const
{
    return m_themeChoice->button(index);
}

QCoro::Task<void> SettingsPage::selectCountryCode()
{
    QPointer<SettingsPage> self(this);
    co_await pickCompanyCountryCode(this, context().backend(), context().holder<CompanySettingsProvider>(),
                                    SnackBarStyle::Selectable);
    // Emitted whenever the picking coroutine returns and the page still exists, without telling
    // whether the code changed.
    if (self)
        Q_EMIT actionFinished();
}

QCoro::Task<void> SettingsPage::selectTimezone()
{
    QPointer<SettingsPage> self(this);
    QList<PickerRow> rows;
    // Each row carries the label, the formatted offset and the zone's id. The id is what comes
    // back in picked and goes to updateTimezone.
    for (const TimezoneOption &option : timezoneOptions())
        rows.append({option.label, CompanySettingsProvider::formatOffset(option.offsetMinutes), option.timezoneId});
    const QVariant picked = co_await pickFromList(this, u"Seleziona fuso orario"_s, rows, 360);
    // An invalid value means nothing was picked. The method then ends without a message and
    // without actionFinished, so a listener must not count on the signal for every click.
    if (!self || !picked.isValid())
        co_return;
    // The error text is kept instead of shown in the catch block, because the page may have closed
    // while waiting and tell needs it as the parent of the snack bar.
    std::optional<QString> failure;
    try {
        // The result is not used: the call stands before the update so that an exception from it
        // skips the write and is reported like a failed update.
        co_await requireCompanyId(context().backend());
        co_await context().holder<CompanySettingsProvider>().updateTimezone(picked.toString());
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    if (!self)
        co_return;
    tell(failure ? QString(u"Errore aggiornamento fuso orario: "_s % *failure) : u"Fuso orario aggiornato!"_s);
    Q_EMIT actionFinished();
}

QCoro::Task<void> SettingsPage::selectLanguage()
{
    QPointer<SettingsPage> self(this);
    QList<PickerRow> rows;
    for (const LanguageProvider::Language &language : LanguageProvider::supportedLanguages())
        rows.append({language.name, QString(), language.code});
    // Each row's value is the language code, which setLocale receives. The middle column stays
    // empty.
    const QVariant picked = co_await pickFromList(this, u"Seleziona lingua"_s, rows, 300);
    if (!self || !picked.isValid())
        co_return;
    try {
        // Nothing is awaited from here on, so both outcomes can be reported directly, unlike in
        // selectTimezone.
        context().holder<LanguageProvider>().setLocale(picked.toString());
        tell(u"Lingua aggiornata con successo!"_s);
    } catch (const std::exception &error) {
        tell(u"Errore aggiornamento lingua: "_s % userMessage(error));
    }
    Q_EMIT actionFinished();
}

QCoro::Task<void> SettingsPage::restartTours()
{
    QPointer<SettingsPage> self(this);
    // Set before the wait, so the button shows its busy state for the whole run. Success and
    // failure both reach the reset at the end; the early return skips it only when the page, and
    // the button with it, is gone.
    m_tours->setBusy(true);
    std::optional<QString> failure;
    try {
        co_await context().holder<OnboardingService>().restartAllTours(this);
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    if (!self)
        co_return;
    if (failure)
        showSnackBar(this, u"Errore durante il tour: "_s % *failure);
    else
        tell(u"Tour ripetuti con successo."_s);
    m_tours->setBusy(false);
    Q_EMIT actionFinished();
}

// Shows no message itself. The tile's spinner follows the logo provider's change signal through
// showLogo, not this coroutine.
QCoro::Task<void> SettingsPage::pickAndUploadLogo()
{
    QPointer<SettingsPage> self(this);
    co_await uploadCompanyLogo(this, context().holder<CompanyLogoProvider>(), SnackBarStyle::Selectable);
    if (self)
        Q_EMIT actionFinished();
}

} // namespace tarvio
