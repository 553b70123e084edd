/*
 * Feeds the employee list page from a live query on the company's users. start() awaits the
 * company id and the sort permission before it starts the list, and the reconnect handler runs it
 * again when the server had been out of reach. Search and sort are kept apart from the rows, so a
 * change of either needs no new query: the setters emit changed() and visibleRows() works the list
 * out afresh.
 */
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
    : QObject(parent),
      m_backend(backend),
      m_roles(roles),
      m_list(backend, LiveListSource::companyCollection(collections::kUsers), UnreadableDocuments::KeptAsRows)
{
    connect(&m_list, &CompanyLiveListBase::changed, this, &EmployeeListState::changed);
    // A list that could not start while the server was away starts once it is back.
    backend.onReconnected(this, [this] {
        // The words are empty after a start that reached the server, so a later reconnect does not
        // start a running list twice.
        if (!m_unreachable.isEmpty())
            start();
    });
}

QCoro::Task<void> EmployeeListState::start()
{
    // This object may be destroyed while a step is awaited; self is then null, and no member may
    // be touched. The local backend reference spares later steps a read through this.
    QPointer<EmployeeListState> self(this);
    Backend &backend = m_backend;
    try {
        // A server that cannot be reached is told on the page, not shown as a company without staff.
        std::optional<QString> company;
        try {
            company = co_await AuthService(backend).reachableCompanyId();
        } catch (const BackendError &error) {
            // Rethrown errors reach the outer catch, which logs them without changing the page.
            if (!self || error.code() != ErrorCode::Unavailable)
                throw;
            setUnreachable(userMessage(error));
            co_return;
        }
        if (!self)
            co_return;
        // Cleared before the company is tested, so a user without one does not keep seeing the old
        // failure.
        setUnreachable({});
        if (!company)
            co_return;
        m_roles.initialize(*company);
        const bool canFilter = co_await PermissionService(backend).hasPermission(u"employees.filter"_s);
        if (self)
            startFor(*company, canFilter);
    } catch (const std::exception &error) {
        qCWarning(lcPeople) << "employee list not started:" << error.what();
    }
}

void EmployeeListState::setUnreachable(const QString &words)
{
    if (words == m_unreachable)
        return;
    m_unreachable = words;
    Q_EMIT changed();
}

void EmployeeListState::startFor(const QString &companyId, bool canFilter)
{
    // Set before the list starts, so a changed() coming from the list already finds the right
    // permission in visibleRows().
    m_canFilter = canFilter;
    m_list.startFor(companyId);
}

QList<EmployeeRow> EmployeeListState::rows() const
{
    QList<EmployeeRow> rows;
    for (const LiveRow<Employee> &row : m_list.rows())
        rows.append({row.id, row.record, row.error});
    return rows;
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
    return visibleEmployeeRows(rows(), m_search, m_canFilter, m_sort);
}

} // namespace tarvio
