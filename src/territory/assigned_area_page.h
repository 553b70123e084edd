#pragma once

#include "domain/territory/assigned_area.h"
#include "shell/signed_in_page.h"

#include <QCoroTask>

class QLabel;
class QListView;
class QStackedWidget;

namespace tarvio {

class AssignedAreaState;
class MapView;

// "/assigned-area": the areas assigned to the signed-in employee, newest first; the selected one
// on a map with its streets, and a street's status sheet. The route shows it behind the
// "assignedArea" flag.
class AssignedAreaPage : public SignedInPage {
    Q_OBJECT
public:
    explicit AssignedAreaPage(AppContext &context, QWidget *parent = nullptr);
    ~AssignedAreaPage() override;

    AssignedAreaState &state() const { return *m_state; }
    MapView *mapView() const { return m_map; }
    QListView *areaList() const { return m_areaList; }
    QListView *streetList() const { return m_streetList; }

    // Opens the status sheet of the selected area's street in `row`.
    QCoro::Task<void> openStreetStatusDialog(int row);

private:
    QWidget *buildContent();
    void showState();
    void showSelection();
    void lookAtSelection();

    AssignedAreaState *m_state;
    QStackedWidget *m_body = nullptr;
    QLabel *m_message = nullptr;
    QLabel *m_areasHeading = nullptr;
    QListView *m_areaList = nullptr;
    QStackedWidget *m_selection = nullptr;
    MapView *m_map = nullptr;
    QLabel *m_streetsHeading = nullptr;
    QStackedWidget *m_streetViews = nullptr;
    QListView *m_streetList = nullptr;
};

} // namespace tarvio
