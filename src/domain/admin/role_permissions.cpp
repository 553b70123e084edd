/*
 * Holds the table of permissions by section, decides whether an edited role needs writing, writes
 * it and lists a company's roles live. permissionsToWrite() compares the keys a role was opened
 * with against the chosen ones, and updateRolePermissions() sends keys to a server function.
 * CompanyRolesList wraps a live list that stays idle until start() or startFor() is called.
 */
#include "domain/admin/role_permissions.h"
#include "domain/company/collection_names.h"

#include "backend/backend.h"
#include "domain/company/auth_service.h"
#include "domain/company/user_message.h"
#include "protocol/backend_error.h"

#include <algorithm>

namespace tarvio {

using namespace Qt::StringLiterals;

const QList<PermissionSection> &permissionSections()
{
    static const QList<PermissionSection> sections{
        {u"Dashboard"_s, {u"dashboard.view"_s}},
        {u"Dipendenti"_s, {u"employees.view"_s, u"employees.manage"_s, u"employees.invite"_s, u"employees.filter"_s}},
        {u"Calendario"_s, {u"calendar.view"_s, u"calendar.manage"_s, u"calendar.availability.view"_s}},
        {u"Report"_s, {u"reports.view"_s}},
        {u"Impostazioni"_s, {u"settings.view"_s, u"settings.manage"_s}},
        {u"Dettagli Azienda"_s, {u"company_details.view"_s, u"company_details.manage"_s}},
        {u"Gruppi e Luoghi"_s, {u"groups_locations.view"_s, u"groups_locations.manage"_s}},
        {u"Organizzazione Ritrovi"_s, {u"meeting_organization.view"_s, u"meeting_organization.manage"_s}},
        {u"Carburante e pedaggi"_s, {u"fuel.view"_s, u"fuel.manage"_s}},
    };
    return sections;
}

QStringList sortedPermissions(const QStringList &permissions)
{
    QStringList sorted = permissions;
    // QString's own ordering goes by character code and not by locale, so the same keys come out
    // in the same order on each machine.
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

std::optional<QStringList> permissionsToWrite(const QStringList &opened, const QSet<QString> &chosen)
{
    // Compared as sets, so order and repeats are no change: opened b, a, a against chosen a, b
    // gives none.
    if (QSet<QString>(opened.begin(), opened.end()) == chosen)
        return std::nullopt;
    // A QSet has no stable order, hence the sort. Clearing all the keys gives an empty list, which
    // is a change to write, unlike none.
    return sortedPermissions(QStringList(chosen.begin(), chosen.end()));
}

RolePermissionsService::RolePermissionsService(Backend &backend) : m_backend(&backend) {}

QCoro::Task<void> RolePermissionsService::updateRolePermissions(QString roleId, QStringList keys) const
{
    QVariantList sorted;
    // Sorted here as well, since the keys may come from a caller that did not use
    // permissionsToWrite().
    for (const QString &key : sortedPermissions(keys))
        sorted.append(key);
    // The server writes the role and the copy each holder keeps in one go.
    const QVariantMap arguments{{u"roleId"_s, roleId}, {u"permissions"_s, sorted}};
    co_await m_backend->functions().call(u"updateRolePermissions"_s, arguments);
}

CompanyRolesList::CompanyRolesList(Backend &backend, QObject *parent)
    : QObject(parent),
      m_list(backend, LiveListSource::companyCollection(collections::kRoles).orderedBy(u"name"_s),
             UnreadableDocuments::Skipped)
{
    connect(&m_list, &CompanyLiveListBase::changed, this, &CompanyRolesList::changed);
}

QCoro::Task<void> CompanyRolesList::start()
{
    co_await m_list.start();
}

void CompanyRolesList::startFor(const QString &companyId)
{
    m_list.startFor(companyId);
}

QString CompanyRolesList::error() const
{
    // No inner error has to stay an empty string, because the text wrapped around it would make
    // success look like a failure.
    if (m_list.error().isEmpty())
        return {};
    return u"Errore caricamento ruoli: permessi insufficienti ("_s % m_list.error() % u')';
}

} // namespace tarvio
