#include "app/auth_wrapper.h"
#include "domain/company/collection_names.h"

#include "app/dashboard_page.h"
#include "shell/app_context.h"
#include "domain/company/company_settings_provider.h"
#include "ui/loading_widget.h"
#include "shell/login_page.h"
#include "shell/unregistered_user_screen.h"
#include "backend/backend.h"

#include <QStackedLayout>
#include <QTimer>

namespace tarvio {

AuthWrapper::AuthWrapper(AppContext &context, QWidget *parent)
    : QWidget(parent), m_context(context), m_layout(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("authWrapper"));
    m_spinner = new LoadingWidget(this);
    m_layout->addWidget(m_spinner);
    connect(&m_context, &AppContext::signInProgressChanged, this, &AuthWrapper::evaluate);
    m_context.backend().accounts().onAuthStateChanged(this, [this](const std::optional<User> &user) { onUser(user); });
    evaluate();
}

AuthWrapper::~AuthWrapper() = default;

QWidget *AuthWrapper::shownPage() const
{
    return m_shown == Shown::Spinner ? m_spinner : m_current.data();
}

void AuthWrapper::onUser(const std::optional<User> &user)
{
    m_authKnown = true;
    m_user = user;
    const QString uid = user ? user->uid : QString();
    if (uid != m_watchedUid) {
        m_watchedUid = uid;
        m_userDocumentKnown = false;
        m_hasCompany = false;
        m_userSubscription = Subscription();
        if (user) {
            requestCompanySettings();
            m_userSubscription = m_context.backend().documents().doc(collections::kUsers + u'/' + uid).listen(
                this, [this](const DocumentSnapshot &snapshot) { onUserDocument(snapshot); },
                [this](const BackendError &error) { onUserDocumentError(error); });
        }
    }
    evaluate();
}

void AuthWrapper::requestCompanySettings()
{
    if (m_settingsRequested)
        return;
    m_settingsRequested = true;
    // After the current build, and only while the gate is still there (the timer's context).
    QTimer::singleShot(0, this, [this] { m_context.holder<CompanySettingsProvider>().loadCompanySettings(); });
}

void AuthWrapper::onUserDocument(const DocumentSnapshot &snapshot)
{
    m_userDocumentKnown = true;
    const QVariant companyId = snapshot.data().value(QStringLiteral("companyId"));
    m_hasCompany = companyId.metaType().id() == QMetaType::QString && !companyId.toString().trimmed().isEmpty();
    evaluate();
}

void AuthWrapper::onUserDocumentError(const BackendError &error)
{
    // An unreachable server says nothing about the user's company: the spinner stays, the
    // window's notice tells why, and the document comes when the server is back.
    if (error.code() == ErrorCode::Unavailable)
        return;
    m_userDocumentKnown = true;
    m_hasCompany = false;
    evaluate();
}

void AuthWrapper::evaluate()
{
    if (!m_authKnown)
        return show(Shown::Spinner);
    // A signed-in user whose device is still being checked stays on the sign-in page, which then
    // shows the outcome of the check.
    if (!m_user || m_context.isSignInInProgress())
        return show(Shown::Login);
    if (!m_userDocumentKnown)
        return show(Shown::Spinner);
    show(m_hasCompany ? Shown::Dashboard : Shown::Unregistered);
}

void AuthWrapper::show(Shown what)
{
    if (what == m_shown && (what == Shown::Spinner || m_current))
        return;
    QWidget *previous = m_current;
    m_shown = what;
    m_current = what == Shown::Spinner ? nullptr : pageFor(what);
    if (m_current) {
        m_layout->addWidget(m_current);
        m_layout->setCurrentWidget(m_current);
    } else {
        m_layout->setCurrentWidget(m_spinner);
    }
    // A page left behind goes; the sign-in page with it, since it holds the typed password.
    if (previous) {
        if (previous == m_login)
            m_login = nullptr;
        m_layout->removeWidget(previous);
        previous->deleteLater();
    }
}

QWidget *AuthWrapper::pageFor(Shown what)
{
    switch (what) {
    case Shown::Login:
        if (!m_login) {
            m_login = new LoginPage(m_context, this);
            // Signed in and allowed: the gate decides between dashboard and unregistered screen.
            connect(m_login, &LoginPage::signedIn, this, &AuthWrapper::evaluate);
        }
        return m_login;
    case Shown::Dashboard:
        return new DashboardPage(m_context, this);
    case Shown::Unregistered:
        return new UnregisteredUserScreen(m_context, *m_user, this);
    case Shown::Spinner:
        break;
    }
    return m_spinner;
}

} // namespace tarvio
