#include "domain/admin/groups_and_places.h"
#include "domain/company/collection_names.h"
#include "domain/admin/logging.h"

#include "backend/backend.h"
#include "domain/admin/admin_tests.h"
#include "domain/company/auth_service.h"
#include "domain/company/user_message.h"
#include "protocol/backend_error.h"


namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

QVariant coordinate(const std::optional<double> &value)
{
    return value ? QVariant(*value) : QVariant();
}

template<typename Record>
void fill(LiveList<Record> &list, const QuerySnapshot &snapshot)
{
    list.waiting = false;
    list.error.clear();
    list.records.clear();
    for (const DocumentSnapshot &document : snapshot.docs()) {
        try {
            list.records.append(Record::fromSnapshot(document));
        } catch (const BackendError &error) {
            qCWarning(lcAdmin) << "skipped" << document.path() << error.what();
        }
    }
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
    const std::optional<QString> company = co_await AuthService(*m_backend).companyId();
    if (!company)
        throw std::runtime_error("Company ID not found");
    const QVariantMap data{{u"companyId"_s, *company}, {u"name"_s, name}};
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
    return {{u"name"_s, fields.name},
            {u"address"_s, fields.address},
            {u"lat"_s, coordinate(fields.lat)},
            {u"lng"_s, coordinate(fields.lng)}};
}

QCoro::Task<void> GroupsAndPlacesService::addLocation(PlaceFields fields) const
{
    Documents &documents = m_backend->documents();
    const std::optional<QString> company = co_await AuthService(*m_backend).companyId();
    if (!company)
        throw std::runtime_error("Company ID not found");
    QVariantMap data = placeData(fields);
    data.insert(u"companyId"_s, *company);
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
    : QObject(parent), m_backend(&backend)
{
}

QCoro::Task<void> GroupsAndPlacesLists::start()
{
    QPointer<GroupsAndPlacesLists> self(this);
    const std::optional<QString> company = co_await AuthService(*m_backend).companyId();
    if (self && company)
        startFor(*company);
}

void GroupsAndPlacesLists::startFor(const QString &companyId)
{
    Documents &documents = m_backend->documents();
    m_groups = {true, true, {}, {}};
    m_locations = {true, true, {}, {}};
    m_groupsSubscription = documents.collection(collections::kGroups)
        .where(u"companyId"_s, FilterOp::Equal, companyId)
        .listen(this, [this](const QuerySnapshot &snapshot) {
            fill(m_groups, snapshot);
            Q_EMIT groupsChanged();
        }, [this](const BackendError &error) {
            m_groups.waiting = false;
            m_groups.error = userMessage(error);
            Q_EMIT groupsChanged();
        });
    m_locationsSubscription = documents.collection(collections::kLocations)
        .where(u"companyId"_s, FilterOp::Equal, companyId)
        .listen(this, [this](const QuerySnapshot &snapshot) {
            fill(m_locations, snapshot);
            Q_EMIT locationsChanged();
        }, [this](const BackendError &error) {
            m_locations.waiting = false;
            m_locations.error = userMessage(error);
            Q_EMIT locationsChanged();
        });
    Q_EMIT groupsChanged();
    Q_EMIT locationsChanged();
}

} // namespace tarvio
