#include "domain/people/employee_list_state.h"

#include "backend/backend.h"
#include "domain/company/auth_service.h"
#include "domain/company/collection_names.h"
#include "domain/company/permission_service.h"
#include "domain/company/roles_provider.h"
#include "domain/company/user_message.h"
#include "domain/people/logging.h"
#include "protocol/backend_error.h"

#include <QPointer>

namespace tarvio {

using namespace Qt::StringLiterals;

EmployeeListState::EmployeeListState(Backend &backend, RolesProvider &roles, QObject *parent)
    : QObject(parent), m_backend(backend), m_roles(roles)
{
}

QCoro::Task<void> EmployeeListState::start()
{
    QPointer<EmployeeListState> self(this);
    Backend &backend = m_backend;
    try {
        const std::optional<QString> company = co_await AuthService(backend).companyId();
        if (!self || !company)
            co_return;
        m_roles.initialize(*company);
        const bool canFilter = co_await PermissionService(backend).hasPermission(u"employees.filter"_s);
        if (self)
            startFor(*company, canFilter);
    } catch (const std::exception &error) {
        qCWarning(lcPeople) << "employee list not started:" << error.what();
    }
}

void EmployeeListState::startFor(const QString &companyId, bool canFilter)
{
    m_started = true;
    m_waiting = true;
    m_canFilter = canFilter;
    m_subscription = m_backend.documents()
                         .collection(collections::kUsers)
                         .where(u"companyId"_s, FilterOp::Equal, companyId)
                         .listen(this, [this](const QuerySnapshot &snapshot) { take(snapshot); },
                                 [this](const BackendError &error) {
                                     m_waiting = false;
                                     m_error = userMessage(error);
                                     Q_EMIT changed();
                                 });
    Q_EMIT changed();
}

void EmployeeListState::take(const QuerySnapshot &snapshot)
{
    m_waiting = false;
    m_error.clear();
    m_rows.clear();
    for (const DocumentSnapshot &document : snapshot.docs()) {
        try {
            m_rows.append({document.id(), Employee::fromSnapshot(document), {}});
        } catch (const BackendError &error) {
            qCWarning(lcPeople) << "unreadable employee" << document.path() << error.what();
            m_rows.append({document.id(), std::nullopt, error.message()});
        }
    }
    Q_EMIT changed();
}

void EmployeeListState::setSearch(const QString &search)
{
    if (search == m_search)
        return;
    m_search = search;
    Q_EMIT changed();
}

void EmployeeListState::setSort(EmployeeSort sort)
{
    if (sort == m_sort)
        return;
    m_sort = sort;
    Q_EMIT changed();
}

QList<EmployeeRow> EmployeeListState::visibleRows() const
{
    return visibleEmployeeRows(m_rows, m_search, m_canFilter, m_sort);
}

} // namespace tarvio
