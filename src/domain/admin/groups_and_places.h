#pragma once

#include "backend/documents.h"
#include "domain/company/company_live_list.h"
#include "domain/places/group.h"
#include "domain/places/location.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <optional>

namespace tarvio {

class Backend;

// The writes of the groups-and-places page and its dialogs. The company of a new group or
// place is the signed-in user's (users/{uid}.companyId): without one they fail with
// "Company ID not found".
class GroupsAndPlacesService {
public:
    explicit GroupsAndPlacesService(Backend &backend);

    QCoro::Task<void> addGroup(QString name) const;
    QCoro::Task<void> renameGroup(QString groupId, QString name) const;
    QCoro::Task<void> deleteGroup(QString groupId) const;

    struct PlaceFields {
        QString name;
        QString address;
        std::optional<double> lat;
        std::optional<double> lng;
    };
    QCoro::Task<void> addLocation(PlaceFields fields) const;
    QCoro::Task<void> updateLocation(QString locationId, PlaceFields fields) const;
    QCoro::Task<void> deleteLocation(QString locationId) const;

    // "groups_locations.manage", else an administrator, else a super administrator.
    QCoro::Task<bool> mayManage() const;
    QCoro::Task<std::optional<QString>> companyId() const;

    // What a place's document holds: unknown coordinates are null, never 0.0.
    static QVariantMap placeData(const PlaceFields &fields);

private:
    Backend *m_backend;
};

// One of the page's two live lists: waiting, failed, or the records of the latest result.
template<typename Record>
struct LiveList {
    bool started = false;
    bool waiting = false;
    QString error;
    QList<Record> records;
};

// The company's groups and work places as two live lists, started once the company id is
// known and kept as long as this object lives (another signed-in user starts them again). A
// document its reader refuses is left out of the list (with a debug line) rather than hiding
// the others.
class GroupsAndPlacesLists : public QObject {
    Q_OBJECT
public:
    explicit GroupsAndPlacesLists(Backend &backend, QObject *parent = nullptr);

    // Reads the company id and starts both lists; with none both stay unstarted.
    QCoro::Task<void> start();
    void startFor(const QString &companyId);

    const LiveList<Group> &groups() const { return m_groups; }
    const LiveList<Location> &locations() const { return m_locations; }

Q_SIGNALS:
    void groupsChanged();
    void locationsChanged();

private:
    Backend *m_backend;
    CompanyLiveList<Group> m_groupsList;
    CompanyLiveList<Location> m_locationsList;
    bool m_startAsked = false;
    LiveList<Group> m_groups;
    LiveList<Location> m_locations;
};

} // namespace tarvio
