/*
 * Writes a company's groups and places and keeps both as live lists for the page. Adding a record
 * first has to find the user's company, while renaming, updating and deleting go by document id
 * alone. GroupsAndPlacesLists copies the state of an inner list into a plain LiveList when that
 * list reports a change, then emits its own signal. start() looks up the company and hands over to
 * startFor().
 */
#include "domain/admin/groups_and_places.h"
#include "domain/company/collection_names.h"

#include "backend/backend.h"
#include "domain/company/auth_service.h"
#include "domain/company/company_requirements.h"

#include <QPointer>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

QVariant coordinate(const std::optional<double> &value)
{
    // 0.0 is a real latitude and longitude, so it cannot stand for an unknown one.
    return value ? QVariant(*value) : QVariant();
}

template<typename Record>
LiveList<Record> viewOf(const CompanyLiveList<Record> &list)
{
    // A list that has not started is shown as not waiting, whatever isWaiting() says, so the page
    // can tell the two apart.
    const bool started = list.isListening();
    return {started, started && list.isWaiting(), list.error(), list.records()};
}

} // namespace

GroupsAndPlacesService::GroupsAndPlacesService(Backend &backend) : m_backend(&backend) {}

QCoro::Task<std::optional<QString>> GroupsAndPlacesService::companyId() const
{
    co_return co_await AuthService(*m_backend).companyId();
}

QCoro::Task<void> GroupsAndPlacesService::addGroup(QString name) const
{
    Documents &documents = m_backend->documents();
    // This throws when the user has no company, so no group is written without one.
    const QString company = co_await requireCompanyId(*m_backend, noCompanyWords::kNotFound);
    const QVariantMap data{{u"companyId"_s, company}, {u"name"_s, name}};
    co_await documents.collection(collections::kGroups).add(data);
}

QCoro::Task<void> GroupsAndPlacesService::renameGroup(QString groupId, QString name) const
{
    const QVariantMap fields{{u"name"_s, name}};
    co_await m_backend->documents().doc(u"groups/"_s % groupId).update(fields);
}

QCoro::Task<void> GroupsAndPlacesService::deleteGroup(QString groupId) const
{
    co_await m_backend->documents().doc(u"groups/"_s % groupId).remove();
}

QVariantMap GroupsAndPlacesService::placeData(const PlaceFields &fields)
{
    // All four keys are present each time, so clearing a coordinate overwrites the old value with
    // null. The company is left out: addLocation() inserts it, and an update does not touch it.
    return {{u"name"_s, fields.name},
            {u"address"_s, fields.address},
            {u"lat"_s, coordinate(fields.lat)},
            {u"lng"_s, coordinate(fields.lng)}};
}

QCoro::Task<void> GroupsAndPlacesService::addLocation(PlaceFields fields) const
{
    Documents &documents = m_backend->documents();
    const QString company = co_await requireCompanyId(*m_backend, noCompanyWords::kNotFound);
    QVariantMap data = placeData(fields);
    data.insert(u"companyId"_s, company);
    co_await documents.collection(collections::kLocations).add(data);
}

QCoro::Task<void> GroupsAndPlacesService::updateLocation(QString locationId, PlaceFields fields) const
{
    const QVariantMap data = placeData(fields);
    co_await m_backend->documents().doc(u"locations/"_s % locationId).update(data);
}

QCoro::Task<void> GroupsAndPlacesService::deleteLocation(QString locationId) const
{
    co_await m_backend->documents().doc(u"locations/"_s % locationId).remove();
}

QCoro::Task<bool> GroupsAndPlacesService::mayManage() const
{
    co_return co_await mayManageWith(*m_backend, u"groups_locations.manage"_s);
}

GroupsAndPlacesLists::GroupsAndPlacesLists(Backend &backend, QObject *parent)
    : QObject(parent),
      m_backend(&backend),
      m_groupsList(backend, LiveListSource::companyCollection(collections::kGroups), UnreadableDocuments::Skipped),
      m_locationsList(backend, LiveListSource::companyCollection(collections::kLocations),
                      UnreadableDocuments::Skipped)
{
    // Lists whose company could not be read while the server was away start once it is back.
    backend.onReconnected(this, [this] {
        // The flag keeps a reconnect from starting lists that start() was not asked for. The
        // groups list answers for both, since startFor() starts them together.
        if (m_startAsked && !m_groupsList.isListening())
            start();
    });
    connect(&m_groupsList, &CompanyLiveListBase::changed, this, [this] {
        // The copy is replaced before the signal, so a slot that calls groups() sees the new
        // records.
        m_groups = viewOf(m_groupsList);
        Q_EMIT groupsChanged();
    });
    connect(&m_locationsList, &CompanyLiveListBase::changed, this, [this] {
        m_locations = viewOf(m_locationsList);
        Q_EMIT locationsChanged();
    });
}

QCoro::Task<void> GroupsAndPlacesLists::start()
{
    // Set before the await, so the request is still on record for the reconnect handler if reading
    // the company fails.
    m_startAsked = true;
    // This object may be destroyed while the id is being read, so self has to be tested before a
    // member is used after the await.
    QPointer<GroupsAndPlacesLists> self(this);
    const std::optional<QString> company = co_await AuthService(*m_backend).companyId();
    if (self && company)
        startFor(*company);
}

void GroupsAndPlacesLists::startFor(const QString &companyId)
{
    m_groupsList.startFor(companyId);
    m_locationsList.startFor(companyId);
}

} // namespace tarvio
