/*
 * Follows one users document and turns each snapshot into a status and, when it can be read, an
 * employee. Listening starts in the constructor, and each outcome ends in changed(), which tells
 * the page to read both again.
 */
#include "domain/people/employee_profile_state.h"

#include "domain/company/collection_names.h"
#include "protocol/backend_error.h"

namespace tarvio {

EmployeeProfileState::EmployeeProfileState(Documents &documents, const QString &userId, QObject *parent)
    : QObject(parent)
{
    m_subscription = documents.doc(collections::kUsers % u'/' % userId)
                         .listen(this, [this](const DocumentSnapshot &snapshot) { take(snapshot); },
                                 [this](const BackendError &) {
                                     m_status = Status::Failed;
                                     m_employee.reset();
                                     Q_EMIT changed();
                                 });
}

void EmployeeProfileState::take(const DocumentSnapshot &snapshot)
{
    // Dropped first, so the employee of an earlier snapshot cannot remain beside Missing, or
    // beside Failed when fromSnapshot() throws before the assignment.
    m_employee.reset();
    if (!snapshot.exists()) {
        m_status = Status::Missing;
    } else {
        try {
            m_employee = Employee::fromSnapshot(snapshot);
            m_status = Status::Shown;
        } catch (const BackendError &) {
            m_status = Status::Failed;
        }
    }
    Q_EMIT changed();
}

} // namespace tarvio
