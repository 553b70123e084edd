#pragma once

#include "domain/company/company_live_list.h"
#include "domain/people/employee_list.h"

#include <QCoroTask>
#include <QObject>

namespace tarvio {

class Backend;
class RolesProvider;

// The employee list page's data: the live list of the signed-in user's company's users, whether
// the user may sort it ("employees.filter"), and the search and sort the page shows. The query is
// started once, when the company is known, and kept while this object lives.
class EmployeeListState : public QObject {
    Q_OBJECT
public:
    EmployeeListState(Backend &backend, RolesProvider &roles, QObject *parent = nullptr);

    // Reads the company id, starts following the company's roles, asks for the sort permission
    // and then starts the list. Without a company (or when a step fails) the list never starts;
    // while the server cannot be reached it says so, and starts when the server is back.
    QCoro::Task<void> start();
    void startFor(const QString &companyId, bool canFilter);

    bool isStarted() const { return m_list.isListening(); }
    bool isWaiting() const { return m_list.isListening() && m_list.isWaiting(); }
    // The words of the stream's failure, or that the server could not be reached to start it;
    // empty while it works.
    QString error() const { return m_list.error().isEmpty() ? m_unreachable : m_list.error(); }
    bool canFilter() const { return m_canFilter; }
    QList<EmployeeRow> rows() const;

    QString search() const { return m_search; }
    void setSearch(const QString &search);
    EmployeeSort sort() const { return m_sort; }
    void setSort(EmployeeSort sort);
    // The rows the page shows now.
    QList<EmployeeRow> visibleRows() const;

Q_SIGNALS:
    void changed();

private:
    void setUnreachable(const QString &words);

    Backend &m_backend;
    RolesProvider &m_roles;
    // One row per users document, an unreadable one as a row with its error.
    CompanyLiveList<Employee> m_list;
    bool m_canFilter = false;
    QString m_unreachable;
    QString m_search;
    EmployeeSort m_sort = EmployeeSort::Alphabetical;
};

} // namespace tarvio
