/*
 * Runs the registration page behind an invite link, from checking the invitation to handing over
 * to the sign-in page. start() signs out any current account, verifies the invitation and records
 * either details or an error; showBody() then turns that state into a spinner, a failure view, a
 * short notice or the profile form. When the form reports completion, the new account is signed
 * out and the navigator opens "/login". The widget pointers are valid only for the body now shown,
 * so code that runs later tests them first.
 */
#include "people/invite_page.h"

#include "backend/accounts.h"
#include "backend/backend.h"
#include "domain/company/company_logo_provider.h"
#include "domain/company/auth_service.h"
#include "domain/company/google_sign_in_service.h"
#include "domain/company/user_message.h"
#include "people/employee_profile_form.h"
#include "people/logging.h"
#include "shell/app_context.h"
#include "shell/navigator.h"
#include "shell/responsive_app_bar.h"
#include "ui/error_message_widget.h"
#include "ui/icons.h"
#include "ui/loading_widget.h"
#include "ui/material_icon.h"
#include "ui/page_parts.h"
#include "ui/snack_bar.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tarvio {

namespace {

// The company logo is fitted into a square of this side.
constexpr int kLogoSide = 120;

// A plain frame does not paint its background role by itself, hence the auto fill. The title sets
// its own foreground role to stay readable on the highlight colour.
QWidget *plainAppBar(const QString &title, QWidget *parent)
{
    auto *bar = new QFrame(parent);
    bar->setObjectName(u"plainAppBar"_s);
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Highlight);
    bar->setForegroundRole(QPalette::HighlightedText);
    bar->setFixedHeight(56);
    auto *label = headingLabel(title, 14, bar);
    label->setForegroundRole(QPalette::HighlightedText);
    auto *row = new QVBoxLayout(bar);
    row->setContentsMargins(16, 0, 16, 0);
    row->addWidget(label, 0, Qt::AlignVCenter);
    return bar;
}

QLabel *noticeLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(u"inviteHeader"_s);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(u"QLabel { background: rgba(33, 150, 243, 0.08); color: #448AFF; border-radius: 8px;"
                         " padding: 12px; }"_s);
    return label;
}

} // namespace

// showBody() runs first with m_loading still true and so puts up the spinner. start() comes last
// because a coroutine runs inside this constructor up to its first wait and may already need the
// finished layout.
InvitePage::InvitePage(AppContext &context, InvitePageArgs args, QWidget *parent)
    : QWidget(parent), m_context(context), m_args(std::move(args))
{
    setObjectName(u"invitePage"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(plainAppBar(u"Registrazione Dipendente"_s, this));
    const PageCard page = buildPageCard(u"inviteCard"_s);
    m_column = page.column;
    layout->addWidget(page.scroll, 1);
    showBody();
    auto &logo = m_context.holder<CompanyLogoProvider>();
    connect(&logo, &CompanyLogoProvider::changed, this, &InvitePage::showLogo);
    // After the first frame, as the page stands in its window.
    QTimer::singleShot(0, this, [&logo] { logo.loadCompanyLogo(); });
    start();
}

// Called on each change of the logo holder and once from buildForm(), so it does not matter
// whether the logo or the form is ready first. While another body is shown there is no label and
// nothing to do. An empty address hides the label.
void InvitePage::showLogo()
{
    if (!m_logo)
        return;
    const std::optional<QString> url = m_context.holder<CompanyLogoProvider>().logoUrl();
    const bool hasLogo = url && !url->isEmpty();
    m_logo->setUrl(hasLogo ? *url : QString());
    m_logo->setVisible(hasLogo);
}

QString InvitePage::headerText() const
{
    return m_header ? m_header->text() : QString();
}

// The sign-out must finish before the invitation is verified. If it fails, the page shows the
// error and stops, so the form is not offered while the old account is signed in, and verified()
// is not emitted.
QCoro::Task<void> InvitePage::start()
{
    QPointer<InvitePage> self(this);
    if (m_context.backend().accounts().currentUser()) {
        // Said once the page stands in its window, which it does only after it is built.
        QTimer::singleShot(0, this, [this] {
            showSnackBar(this, u"Sei collegato con un altro account: esco per aprire l'invito."_s);
        });
        try {
            co_await AuthService(m_context.backend()).signOut();
        } catch (const std::exception &error) {
            if (self) {
                // Must be cleared before showBody(), which tests the loading flag ahead of the
                // error.
                m_loading = false;
                m_error = u"Errore: "_s + userMessage(error, OtherErrorWords::Plain);
                showBody();
            }
            co_return;
        }
        if (!self)
            co_return;
    }
    try {
        // The answer goes into a local first, so the member is written only after the check that
        // the page still exists.
        InviteDetails details = co_await verifyInvite(m_context.backend().functions(), m_args);
        if (!self)
            co_return;
        m_details = std::move(details);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_error = u"Errore: "_s + userMessage(error, OtherErrorWords::Plain);
    }
    m_loading = false;
    showBody();
    Q_EMIT verified();
}

// Replaces the body according to the state, in fixed order: loading, error, missing company, form.
// Call it after each change to m_loading, m_error or m_details.
void InvitePage::showBody()
{
    delete m_body;
    // These pointed into the body just deleted. They are cleared so that the accessors and
    // showLogo() see null until buildForm() sets them again.
    m_header = nullptr;
    m_google = nullptr;
    m_logo = nullptr;
    m_form = nullptr;
    if (m_loading)
        m_body = new LoadingWidget;
    else if (m_error)
        m_body = buildFailure(*m_error);
    else if (!m_details.companyId)
        m_body = new QLabel(u"Token non valido."_s);
    else
        m_body = buildForm();
    // Applies when the body itself is a label, as with the text for an invalid token.
    if (auto *label = qobject_cast<QLabel *>(m_body))
        label->setAlignment(Qt::AlignCenter);
    m_column->addWidget(m_body);
}

// An invitation that does not open leaves the person a way to the sign-in page.
QWidget *InvitePage::buildFailure(const QString &message)
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->addWidget(new ErrorMessageWidget(message, body));
    auto *toLogin = new QPushButton(u"Vai all'accesso"_s, body);
    toLogin->setObjectName(u"toLoginButton"_s);
    connect(toLogin, &QPushButton::clicked, this,
            [this] { m_context.navigator().pushNamedAndRemoveAll(u"/login"_s); });
    layout->addWidget(toLogin, 0, Qt::AlignHCenter);
    return body;
}

// Builds the form view from verified details; showBody() gets here only with a company id present.
// The notice, the Google button and the logo stand above the profile form.
QWidget *InvitePage::buildForm()
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    const QString header = inviteHeaderMessage(m_details);
    m_header = noticeLabel(body);
    m_header->setText(header);
    m_header->setVisible(!header.isEmpty());
    column->addWidget(m_header);
    m_google = new QPushButton(materialIcon(icons::login, QColor(u"#DB4437"_s), 18), u"Registrati con Google"_s, body);
    m_google->setObjectName(u"googleRegisterButton"_s);
    connect(m_google, &QPushButton::clicked, this, [this] { signInWithGoogle(); });
    column->addWidget(m_google, 0, Qt::AlignLeft);
    m_logo = new NetworkImageLabel(m_context, kLogoSide, body);
    m_logo->setObjectName(u"inviteLogo"_s);
    m_logo->setMaximumWidth(kLogoSide);
    column->addWidget(m_logo, 0, Qt::AlignHCenter);
    // Picks up a logo that arrived while the spinner was still showing, since its change signal
    // found no label then.
    showLogo();

    EmployeeProfileFormSetup setup;
    setup.prefill.companyId = m_details.companyId.value_or(QString());
    // The token comes from the arguments the page was opened with, while the other prefilled
    // values come from the verified details.
    setup.prefill.inviteToken = m_args.token;
    setup.prefill.lockedGroupId = m_details.lockedGroupId();
    setup.prefill.inviteMode = true;
    setup.prefill.email = m_details.emailPrefill;
    setup.prefill.name = m_details.firstName;
    setup.prefill.surname = m_details.surname;
    setup.prefill.phone = m_details.phonePrefill;
    setup.prefill.inviteGroups = m_details.groupChoices();
    setup.prefill.inviteCatalogue = m_details.certificates;
    setup.companyName = m_details.companyName.value_or(QString());
    // The form keeps this callback, so it holds a guarded pointer and does nothing once the page
    // is gone.
    QPointer<InvitePage> self(this);
    setup.onCompleted = [self] {
        if (self)
            self->handleRegistrationCompleted();
    };
    // setup is moved into the form here and must not be read afterwards.
    m_form = new EmployeeProfileForm(m_context, std::move(setup), body);
    column->addWidget(m_form);
    return body;
}

// Gets the Google tokens through the browser and passes them to the accounts backend. Success does
// not change the body: the person stays on the form, and the button is enabled again as after an
// error.
QCoro::Task<void> InvitePage::signInWithGoogle()
{
    if (m_googleBusy)
        co_return;
    QPointer<InvitePage> self(this);
    m_googleBusy = true;
    m_google->setEnabled(false);
    try {
        // A local of the coroutine, so the service lives for the whole browser round trip.
        GoogleSignInService google(GoogleSignInConfig::fromSettings(), m_context.browser());
        const GoogleAccount account = co_await google.authenticate();
        if (!self)
            co_return;
        co_await m_context.backend().accounts().signInWithGoogleCredential(account.idToken, account.accessToken);
    } catch (const GoogleSignInError &error) {
        // This error brings its own text for the user, whereas the general handler below has to
        // translate with userMessage().
        if (self)
            showSnackBar(this, u"Errore durante l'accesso con Google: "_s + error.message());
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(this, u"Errore durante l'accesso con Google: "_s + userMessage(error, OtherErrorWords::Plain));
    }
    if (!self)
        co_return;
    m_googleBusy = false;
    // The body may have been rebuilt during the wait, which clears or replaces the button.
    if (m_google)
        m_google->setEnabled(true);
}

// Runs once per page. The flag is never reset, so a repeated call does nothing, even after a
// failed sign-out. In that failure case the page stays open and does not go to "/login".
QCoro::Task<void> InvitePage::handleRegistrationCompleted()
{
    if (m_registrationCompleted)
        co_return;
    m_registrationCompleted = true;
    QPointer<InvitePage> self(this);
    showSnackBar(this, u"Registrazione completata! Effettua l'accesso per iniziare a usare l'app."_s);
    try {
        co_await AuthService(m_context.backend()).signOut();
    } catch (const std::exception &error) {
        qCWarning(lcPeoplePages) << "sign-out after the registration failed:" << error.what();
        co_return;
    }
    if (!self)
        co_return;
    // The guarded pointer covers the navigator disappearing during the delay. The page is the
    // timer context, so the jump is dropped if the page is destroyed before the 400 ms are over.
    QPointer<Navigator> navigator(&m_context.navigator());
    QTimer::singleShot(kLoginDelayMs, this, [navigator] {
        if (navigator)
            navigator->pushNamedAndRemoveAll(u"/login"_s);
    });
}

} // namespace tarvio
