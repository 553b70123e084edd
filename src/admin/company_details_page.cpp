/*
 * Builds the company form, fills it from the backend and writes it back. Title language, calling
 * code and logo come from shared holders and are shown again when their holder reports a change.
 * Loading and saving both go through setLoading, which swaps the form for a spinner, and a
 * successful save ends by loading again so that the fields show what is stored. The right to
 * manage is asked for separately from the data and gates the save button and the prefix box. The
 * coroutines hold a QPointer because the page can be destroyed while they wait.
 */
#include "admin/company_details_page.h"

#include "admin/company_country_code.h"
#include "admin/company_logo_upload.h"
#include "backend/backend.h"
#include "ui/icons.h"
#include "ui/page_parts.h"
#include "domain/company/company_requirements.h"
#include "domain/admin/company_details.h"
#include "domain/company/app_localizations.h"
#include "domain/company/company_logo_provider.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/language_provider.h"
#include "domain/company/user_message.h"
#include "shell/app_context.h"
#include "shell/responsive_app_bar.h"
#include "ui/busy_button.h"
#include "ui/loading_widget.h"
#include "ui/material_icon.h"
#include "ui/palette_glyph.h"
#include "ui/snack_bar.h"
#include "ui/status_colors.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

constexpr int kNarrowWidth = 600;

QLineEdit *lineField(const QString &placeholder, const QString &name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    return edit;
}

QPlainTextEdit *textArea(const QString &placeholder, const QString &name, int lines, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    // Otherwise Tab would insert a tab character instead of moving to the next field.
    edit->setTabChangesFocus(true);
    // The height follows the font: with a line spacing of 17, three lines give 17 * 3 + 16 = 67
    // pixels.
    edit->setFixedHeight(QFontMetrics(edit->font()).lineSpacing() * lines + 16);
    return edit;
}

} // namespace

CompanyDetailsPage::CompanyDetailsPage(AppContext &context, QWidget *parent) : SignedInPage(context, QString(), parent)
{
    setObjectName(u"companyDetailsPage"_s);
    setDrawerMinimumWidth(kNarrowWidth);
    // The body comes before the connections and the first show calls, which dereference the
    // widgets it creates.
    setBody(buildBody());
    connect(&context.holder<LanguageProvider>(), &LanguageProvider::changed, this, &CompanyDetailsPage::showLabels);
    connect(&context.holder<CompanySettingsProvider>(), &CompanySettingsProvider::changed, this,
            &CompanyDetailsPage::showPrefix);
    connect(&context.holder<CompanyLogoProvider>(), &CompanyLogoProvider::changed, this, &CompanyDetailsPage::showLogo);
    // The returned task can be dropped: a QCoro task starts at once and runs on without its
    // handle.
    connect(m_prefix, &QToolButton::clicked, this, [this] { selectCountryCode(); });
    connect(m_save, &QPushButton::clicked, this, [this] { saveCompanyDetails(); });
    connect(m_uploadLogo, &QPushButton::clicked, this, [this] {
        // Written with this-> because the constructor's parameter of the same name hides the
        // member function.
        uploadCompanyLogo(this, this->context().holder<CompanyLogoProvider>(), SnackBarStyle::Plain);
    });
    showLabels();
    showPrefix();
    showLogo();
    // This and the question about the right run side by side and may finish in either order, so
    // each one's end recomputes the save button from both m_loading and m_mayManage.
    loadCompanyDetails();
    askMayManage();
    // Unanswered while the server was away, the right counts as no until it is asked again; and
    // the form it would save is read again unless it already holds the stored company.
    context.backend().onReconnected(this, [this] {
        askMayManage();
        // m_loading is also set during a save, so a reconnect does not start a load on top of
        // either operation.
        if (!m_detailsRead && !m_loading)
            loadCompanyDetails();
    });
}

QWidget *CompanyDetailsPage::buildBody()
{
    const PageCard page = buildPageCard(u"companyDetailsCard"_s);
    m_spinner = new LoadingWidget(page.card);
    m_spinner->setFixedHeight(96);
    m_spinner->hide();
    page.column->addWidget(m_spinner);
    m_form = buildForm(page.card);
    page.column->addWidget(m_form);
    return page.scroll;
}

QWidget *CompanyDetailsPage::buildForm(QWidget *parent)
{
    auto *form = new QWidget(parent);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // The error label is part of the form, so a message set while loading becomes visible when
    // setLoading(false) brings the form back.
    m_error = new QLabel(form);
    m_error->setObjectName(u"errorText"_s);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(u"color: #D32F2F;"_s);
    m_error->hide();
    column->addWidget(m_error);
    column->addWidget(buildLogoSection(form));
    column->addSpacing(8);
    m_name = lineField(u"Nome Azienda"_s, u"nameField"_s, form);
    column->addWidget(labelledField(u"Nome Azienda"_s, m_name, form));
    m_address = textArea(u"Indirizzo"_s, u"addressField"_s, 3, form);
    column->addWidget(labelledField(u"Indirizzo"_s, m_address, form));
    column->addWidget(buildPhoneRow(form));
    m_email = lineField(u"Email"_s, u"emailField"_s, form);
    column->addWidget(labelledField(u"Email"_s, m_email, form));
    m_website = lineField(u"Sito Web"_s, u"websiteField"_s, form);
    column->addWidget(labelledField(u"Sito Web"_s, m_website, form));
    m_description = textArea(u"Descrizione"_s, u"descriptionField"_s, 5, form);
    column->addWidget(labelledField(u"Descrizione"_s, m_description, form));
    column->addSpacing(8);
    m_save = new BusyButton(u"Salva Dettagli"_s, form);
    m_save->setObjectName(u"saveDetailsButton"_s);
    // Stays disabled until setLoading finds both the right to manage and no work in progress.
    m_save->setEnabled(false);
    column->addWidget(m_save);
    return form;
}

QWidget *CompanyDetailsPage::buildLogoSection(QWidget *parent)
{
    auto *section = new QWidget(parent);
    section->setObjectName(u"logoSection"_s);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(headingLabel(u"Logo Aziendale"_s, 14, section), 0, Qt::AlignHCenter);
    auto *frame = new QFrame(section);
    frame->setFixedSize(120, 120);
    frame->setStyleSheet(u"QFrame { border: 1px solid #9E9E9E; border-radius: 8px; }"_s);
    auto *stack = new QStackedLayout(frame);
    m_logoPlaceholder = new QLabel(frame);
    // The frame's style rule matches QFrame, and QLabel derives from it; without this the label
    // would draw a second border. The image label needs the same.
    m_logoPlaceholder->setStyleSheet(u"border: none;"_s);
    m_logoPlaceholder->setAlignment(Qt::AlignCenter);
    m_logoPlaceholder->setPixmap(
        materialIconPixmap(installedMaterialGlyph(icons::business), 48, statusColors::grey500));
    // The stack puts a page narrower than the frame at its left: the logo's page centres it.
    auto *logoPage = new QWidget(frame);
    auto *centred = new QHBoxLayout(logoPage);
    centred->setContentsMargins(0, 0, 0, 0);
    m_logoImage = new NetworkImageLabel(context(), 110, logoPage);
    m_logoImage->setFixedWidth(110);
    m_logoImage->setStyleSheet(u"border: none;"_s);
    m_logoImage->setAlignment(Qt::AlignCenter);
    centred->addWidget(m_logoImage, 0, Qt::AlignCenter);
    // The order matters: showLogo selects by index, 0 for the placeholder and 1 for the logo.
    stack->addWidget(m_logoPlaceholder);
    stack->addWidget(logoPage);
    layout->addWidget(frame, 0, Qt::AlignHCenter);
    m_uploadLogo = new QPushButton(u"Carica Logo"_s, section);
    m_uploadLogo->setObjectName(u"uploadLogoButton"_s);
    // In the button's own text colour, drawn again on a theme switch, so it reads on either theme.
    PaletteGlyph::onButton(m_uploadLogo, icons::image);
    layout->addWidget(m_uploadLogo, 0, Qt::AlignHCenter);
    return section;
}

QWidget *CompanyDetailsPage::buildPhoneRow(QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *prefixHolder = new QWidget(row);
    prefixHolder->setFixedWidth(50);
    auto *prefixStack = new QStackedLayout(prefixHolder);
    m_prefix = new QToolButton(prefixHolder);
    m_prefix->setObjectName(u"prefixBox"_s);
    m_prefix->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QFont bold = m_prefix->font();
    bold.setBold(true);
    m_prefix->setFont(bold);
    m_prefixSpinner = new LoadingWidget(prefixHolder);
    m_prefixSpinner->setFixedHeight(20);
    // showPrefix selects by index, 0 for the box and 1 for the spinner, and finds this stack
    // through the box's parent. The box must therefore stay a direct child of the widget that owns
    // the stack.
    prefixStack->addWidget(m_prefix);
    prefixStack->addWidget(m_prefixSpinner);
    m_phone = lineField(u"Telefono"_s, u"phoneField"_s, row);
    // Steers on-screen keyboards to dialling characters; no validator is set on the field.
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    auto *phone = labelledField(u"Telefono"_s, m_phone, row);
    layout->addWidget(prefixHolder, 0, Qt::AlignBottom);
    layout->addWidget(phone, 1);
    return row;
}

QCoro::Task<void> CompanyDetailsPage::askMayManage()
{
    QPointer<CompanyDetailsPage> self(this);
    const bool may = co_await CompanyDetailsService(context().backend()).mayManage();
    if (!self)
        co_return;
    m_mayManage = may;
    // The loading state is passed back unchanged, just to have the save button recomputed with the
    // new right.
    setLoading(m_loading);
    showPrefix();
    Q_EMIT mayManageChanged();
}

// Tests the label's own hidden flag, so an error is still returned while the surrounding form is
// hidden by a load.
QString CompanyDetailsPage::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

// The code loaded with the phone or picked on this page wins, then the company's code, then +39.
// With a phone stored under +44 and a company code of +39, +44 is shown, and saving sends that
// same code.
QString CompanyDetailsPage::shownPrefix() const
{
    return m_phonePrefix.value_or(context().holder<CompanySettingsProvider>().countryCode().value_or(u"+39"_s));
}

void CompanyDetailsPage::setLoading(bool loading)
{
    m_loading = loading;
    m_spinner->setVisible(loading);
    m_form->setVisible(!loading);
    m_save->setBusy(loading);
    // Comes after setBusy so that this line settles whether the button can be clicked. Without the
    // right it stays disabled when the loading ends.
    m_save->setEnabled(m_mayManage && !loading);
}

void CompanyDetailsPage::setError(const QString &error)
{
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
}

void CompanyDetailsPage::showLabels()
{
    appBar()->setTitle(context().holder<LanguageProvider>().labels().companySettings());
}

void CompanyDetailsPage::showPrefix()
{
    const bool busy = context().holder<CompanySettingsProvider>().isLoading();
    m_prefix->setText(shownPrefix());
    static_cast<QStackedLayout *>(m_prefix->parentWidget()->layout())->setCurrentIndex(busy ? 1 : 0);
    // Disabled without the right or while the settings holder is loading, the same two conditions
    // selectCountryCode tests.
    m_prefix->setEnabled(m_mayManage && !busy);
}

void CompanyDetailsPage::showLogo()
{
    const CompanyLogoProvider &logo = context().holder<CompanyLogoProvider>();
    const std::optional<QString> url = logo.logoUrl();
    // A missing address and an empty one both lead to the placeholder.
    const bool hasLogo = url && !url->isEmpty();
    if (hasLogo)
        m_logoImage->setUrl(*url);
    static_cast<QStackedLayout *>(m_logoPlaceholder->parentWidget()->layout())->setCurrentIndex(hasLogo ? 1 : 0);
    m_uploadLogo->setEnabled(!logo.isUploading());
}

QCoro::Task<void> CompanyDetailsPage::loadCompanyDetails()
{
    QPointer<CompanyDetailsPage> self(this);
    setLoading(true);
    setError(QString());
    const CompanyDetailsService service(context().backend());
    std::optional<QString> failure;
    try {
        const std::optional<QString> companyId = co_await service.companyId();
        // Without a company the fields stay as they are and no error is shown. m_detailsRead is
        // not set either, so a page that has read no company yet tries again on the next
        // reconnect.
        if (companyId) {
            const CompanyDetails details = co_await service.load(*companyId);
            if (!self)
                co_return;
            m_name->setText(details.name);
            m_address->setPlainText(details.address);
            m_email->setText(details.email);
            m_website->setText(details.website);
            m_description->setPlainText(details.description);
            m_phone->setText(details.phoneNumber);
            // A stored phone without a code keeps the code already held, rather than clearing it.
            if (details.phonePrefix)
                m_phonePrefix = details.phonePrefix;
            context().holder<CompanySettingsProvider>().setCompanyNameLocally(details.name);
            // Set after the fields are filled, so a failed first load leaves it false and a
            // reconnect reads the company again.
            m_detailsRead = true;
        }
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    if (!self)
        co_return;
    if (failure)
        setError(u"Errore nel caricamento dei dettagli aziendali: "_s % *failure);
    showPrefix();
    setLoading(false);
    // Also emitted after a failure or without a company, but not when the page is gone.
    Q_EMIT loadFinished();
}

QCoro::Task<void> CompanyDetailsPage::saveCompanyDetails()
{
    QPointer<CompanyDetailsPage> self(this);
    CompanyDetails details;
    // The fields and the shown code are copied before the first wait, so the coroutine can write
    // them without going back to the widgets.
    details.name = m_name->text();
    details.address = m_address->toPlainText();
    details.phoneNumber = m_phone->text();
    details.email = m_email->text();
    details.website = m_website->text();
    details.description = m_description->toPlainText();
    const QString prefix = shownPrefix();
    setLoading(true);
    setError(QString());
    const CompanyDetailsService service(context().backend());
    CompanySettingsProvider &settings = context().holder<CompanySettingsProvider>();
    std::optional<QString> failure;
    bool saved = false;
    try {
        // Unlike the optional id in loading, this one is needed to go on; an exception from the
        // call ends up in the error label.
        const QString companyId = co_await requireCompanyId(context().backend());
        if (!self)
            co_return;
        co_await service.save(companyId, details, prefix);
        saved = true;
        settings.setCompanyNameLocally(details.name.trimmed());
        co_await settings.loadCompanySettings();
        if (self)
            showSnackBar(this, u"Dettagli aziendali salvati con successo!"_s);
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    if (!self)
        co_return;
    if (failure) {
        setError(u"Errore nel salvataggio dei dettagli aziendali: "_s % *failure);
        // The widgets were merely hidden, so the form returns with the text the user typed and the
        // save can be repeated.
        setLoading(false);
    } else if (saved) {
        // The reload ends the loading state itself, which is why this branch has no
        // setLoading(false) of its own.
        co_await loadCompanyDetails();
    }
    Q_EMIT saveFinished();
}

QCoro::Task<void> CompanyDetailsPage::selectCountryCode()
{
    CompanySettingsProvider &settings = context().holder<CompanySettingsProvider>();
    // Tested here as well as on the box, because this method is public and can be called without a
    // click.
    if (!m_mayManage || settings.isLoading())
        co_return;
    QPointer<CompanyDetailsPage> self(this);
    const std::optional<QString> written = co_await pickCompanyCountryCode(this, context().backend(), settings, SnackBarStyle::Plain);
    if (!self)
        co_return;
    // Must replace the code held for the phone, which shownPrefix prefers to the company's: after
    // a change from +44 to +39 the box would otherwise still show +44. A cancelled or failed pick
    // leaves it unchanged.
    if (written)
        m_phonePrefix = written;
    showPrefix();
    Q_EMIT prefixFinished();
}

} // namespace tarvio
