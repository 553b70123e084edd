/*
 * Gives the invite links page a company name to propose, the groups to choose from and the links
 * it creates. The name is a mere suggestion, so its failed reads are logged and the next source is
 * tried, while the other two methods let failures through to the caller.
 */
#include "domain/people/invite_link_service.h"

#include "backend/backend.h"
#include "domain/company/auth_service.h"
#include "domain/company/collection_names.h"
#include "protocol/backend_error.h"

#include <QLoggingCategory>
#include <QPointer>

namespace tarvio {

// Defined with the employee list's state.
Q_DECLARE_LOGGING_CATEGORY(lcPeople)

using namespace Qt::StringLiterals;

QCoro::Task<QString> InviteLinkService::proposedCompanyName() const
{
    Backend &backend = *m_backend;
    // The window (and its backend) may close while a read is under way.
    const QPointer<Backend> alive(m_backend);
    QString name;
    try {
        const std::optional<QString> companyId = co_await AuthService(backend).companyId();
        if (companyId) {
            const DocumentSnapshot company =
                co_await backend.documents().doc(collections::kCompanies % u'/' % *companyId).get();
            name = company.get(u"name"_s).toString().trimmed();
        }
    } catch (const BackendError &error) {
        // A call cancelled because its backend is going: nothing of it may be touched again.
        if (error.code() == ErrorCode::Cancelled)
            co_return QString();
        qCDebug(lcPeople) << "company name not read:" << error.what();
    } catch (const std::exception &error) {
        qCDebug(lcPeople) << "company name not read:" << error.what();
    }
    // Reached after a success and after a logged failure alike. The backend may have gone during
    // either await, and the reference below would then dangle.
    if (!alive)
        co_return QString();
    try {
        const std::optional<User> user = backend.accounts().currentUser();
        // The user's profile is read just when the company gave no name, which spares a request
        // otherwise.
        if (name.isEmpty() && user) {
            const DocumentSnapshot profile =
                co_await backend.documents().doc(collections::kUsers % u'/' % user->uid).get();
            const QVariant stored = profile.get(u"companyName"_s);
            name = (stored.isValid() ? stored.toString() : user->displayName).trimmed();
        }
    } catch (const std::exception &error) {
        // The name keeps the value it had, so a failure here never discards one found with the
        // company.
        qCDebug(lcPeople) << "company name of the user not read:" << error.what();
    }
    co_return QString(name);
}

QCoro::Task<QList<GroupOption>> InviteLinkService::companyGroups() const
{
    Backend &backend = *m_backend;
    const std::optional<QString> companyId = co_await AuthService(backend).companyId();
    // Without a company there is nothing to query, and the page gets an empty list rather than an
    // error.
    if (!companyId)
        co_return QList<GroupOption>();
    const QList<GroupOption> groups = co_await ProfileGroupChoices(backend.documents()).companyGroups(*companyId);
    co_return QList<GroupOption>(groups);
}

// The form is not checked here, so inviteLinkRefusal() must have passed it before. The reply is
// read by its own shape, without looking back at the form's mode.
QCoro::Task<InviteLinkResult> InviteLinkService::createLink(InviteLinkForm form) const
{
    const QVariantMap arguments = createInviteLinkArguments(form);
    const QVariantMap reply = co_await m_backend->functions().call(u"createInviteLink"_s, arguments);
    co_return readInviteLinkResult(reply);
}

} // namespace tarvio
