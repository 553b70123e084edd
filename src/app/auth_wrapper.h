#pragma once

#include "backend/accounts.h"
#include "backend/documents.h"

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace tarvio {

class AppContext;
class LoginPage;

// The first page: a spinner while the sign-in state loads, the sign-in page while nobody is
// signed in (or while a sign-in is still being checked), the dashboard for a member of a company,
// and the unregistered screen for an account without one.
class AuthWrapper : public QWidget {
    Q_OBJECT
public:
    enum class Shown { Spinner, Login, Dashboard, Unregistered };

    explicit AuthWrapper(AppContext &context, QWidget *parent = nullptr);
    ~AuthWrapper() override;

    Shown shown() const { return m_shown; }
    QWidget *shownPage() const;

private:
    void onUser(const std::optional<User> &user);
    void onUserDocument(const DocumentSnapshot &snapshot);
    void onUserDocumentError(const BackendError &error);
    void evaluate();
    void show(Shown what);
    QWidget *pageFor(Shown what);
    void requestCompanySettings();

    AppContext &m_context;
    QStackedLayout *m_layout = nullptr;
    QWidget *m_spinner = nullptr;
    QPointer<QWidget> m_current;
    QPointer<LoginPage> m_login;
    Shown m_shown = Shown::Spinner;

    bool m_authKnown = false;
    std::optional<User> m_user;
    Subscription m_userSubscription;
    QString m_watchedUid;
    bool m_userDocumentKnown = false;
    bool m_hasCompany = false;
    bool m_settingsRequested = false;
};

} // namespace tarvio
