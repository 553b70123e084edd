#pragma once

#include "domain/company/company_certificate.h"
#include "domain/people/employee_profile_state.h"
#include "shell/signed_in_page.h"

class QVBoxLayout;

namespace tarvio {

class NetworkImageLoader;
class RoleNames;

// "/employee-profile": one employee read-only, followed live: photo or initials, name, role,
// contacts and certificates with their renewal and expiry, and a card of contact details.
class EmployeeProfilePage : public SignedInPage {
    Q_OBJECT
public:
    EmployeeProfilePage(AppContext &context, QString userId, QWidget *parent = nullptr);

    QString userId() const { return m_userId; }
    // The employee shown now; none while waiting, after an error or for a missing document.
    std::optional<Employee> employee() const { return m_state->employee(); }

Q_SIGNALS:
    void contentRebuilt();

private:
    using Status = EmployeeProfileState::Status;

    void rebuild();
    QWidget *centredMessage(const QString &text, char32_t icon);
    QWidget *headerCard();
    QWidget *roleChip();
    QWidget *certificateChip(const CompanyCertificate &certificate);
    QWidget *detailsCard();
    QCoro::Task<void> showCertificatePhoto(QString title, QString url);

    QString m_userId;
    EmployeeProfileState *m_state;
    RoleNames *m_roleNames;
    NetworkImageLoader *m_images;
    QVBoxLayout *m_column = nullptr;
};

} // namespace tarvio
