/*
 * Declares a page that mirrors two live lists and offers management actions according to a single
 * flag. The lists feed the private rebuild methods, which replace the rows and then emit
 * rowsRebuilt(). The answer from the backend sets the flag and triggers the same rebuilds,
 * followed by mayManageChanged(). The public coroutines are what the buttons call, and each can
 * also be awaited directly.
 */
#pragma once

#include "domain/admin/groups_and_places.h"
#include "shell/signed_in_page.h"

#include <QCoroTask>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tarvio {

// "/groups-and-locations" ("Gruppi e Sedi"): the company's work groups and work places in two
// collapsible panels that follow their queries live. Users who may manage groups and places
// ("groups_locations.manage", administrators) get the add buttons and each row's actions.
class GroupsAndLocationsPage : public SignedInPage {
    Q_OBJECT
public:
    explicit GroupsAndLocationsPage(AppContext &context, QWidget *parent = nullptr);

    // False until the backend has answered, and false again if a later question fails.
    bool mayManage() const { return m_mayManage; }
    const GroupsAndPlacesLists &lists() const { return *m_lists; }
    // Gives the collapsible body that holds the rows, without the header above it.
    QWidget *groupsPanel() const { return m_groupsBody; }
    QWidget *locationsPanel() const { return m_locationsBody; }
    QToolButton *groupsHeader() const { return m_groupsHeader; }
    QToolButton *addGroupButton() const { return m_addGroup; }
    QToolButton *addLocationButton() const { return m_addLocation; }

    QCoro::Task<void> openAddGroup();
    QCoro::Task<void> openEditGroup(Group group);
    QCoro::Task<void> openMembers(Group group);
    QCoro::Task<void> openAddLocation();
    QCoro::Task<void> openEditLocation(Location location);
    QCoro::Task<void> deleteGroup(QString groupId);
    QCoro::Task<void> deleteLocation(QString locationId);

Q_SIGNALS:
    // Emitted after every answer, even one that leaves the flag as it was.
    void mayManageChanged();
    void rowsRebuilt();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildBody();
    // `header`, `body` and `rows` are outputs, set to the widgets and layout the call creates.
    QWidget *buildPanel(const QString &title, char32_t icon, const QColor &colour, QToolButton *&header,
                        QWidget *&body, QVBoxLayout *&rows);
    void rebuildGroups();
    void rebuildLocations();
    QWidget *groupRow(const Group &group);
    QWidget *locationRow(const Location &location);
    QCoro::Task<void> askMayManage();
    QCoro::Task<bool> confirmDeletion(QString text);
    void placeButtons();

    // Created with the page as its parent, so Qt deletes it along with the page.
    GroupsAndPlacesLists *m_lists;
    bool m_mayManage = false;
    QToolButton *m_groupsHeader = nullptr;
    QToolButton *m_locationsHeader = nullptr;
    QWidget *m_groupsBody = nullptr;
    QWidget *m_locationsBody = nullptr;
    QVBoxLayout *m_groupRows = nullptr;
    QVBoxLayout *m_locationRows = nullptr;
    QToolButton *m_addGroup = nullptr;
    QToolButton *m_addLocation = nullptr;
};

} // namespace tarvio
