#pragma once

#include "domain/people/invite_acceptance.h"

#include <QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tarvio {

class AppContext;
class EmployeeProfileForm;
class NetworkImageLabel;

// "/invite": the page a person reaches from an invite link. It asks the backend about the
// invitation and shows the profile form in invite mode, prefilled with what the invitation
// knows. Opened while somebody is signed in, it first says so and signs that account out, so
// that no existing account is moved into another company. Once the profile is complete it signs
// the new account out and goes to "/login", where the person signs in as everybody does.
class InvitePage : public QWidget {
    Q_OBJECT
public:
    // The pause between the sign-out and the sign-in page, so that the message can be read.
    static constexpr int kLoginDelayMs = 400;

    InvitePage(AppContext &context, InvitePageArgs args, QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    std::optional<QString> errorText() const { return m_error; }
    const InviteDetails &details() const { return m_details; }
    EmployeeProfileForm *form() const { return m_form; }
    QString headerText() const;
    // The company logo above the form, shown while the logo holder has an address.
    NetworkImageLabel *logo() const { return m_logo; }

    QCoro::Task<void> handleRegistrationCompleted();

Q_SIGNALS:
    void verified();

private:
    QCoro::Task<void> start();
    QCoro::Task<void> signInWithGoogle();
    void showBody();
    void showLogo();
    QWidget *buildForm();
    QWidget *buildFailure(const QString &message);

    AppContext &m_context;
    InvitePageArgs m_args;
    InviteDetails m_details;
    bool m_loading = true;
    std::optional<QString> m_error;
    bool m_registrationCompleted = false;
    bool m_googleBusy = false;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_body = nullptr;
    QLabel *m_header = nullptr;
    QPushButton *m_google = nullptr;
    NetworkImageLabel *m_logo = nullptr;
    EmployeeProfileForm *m_form = nullptr;
};

} // namespace tarvio
