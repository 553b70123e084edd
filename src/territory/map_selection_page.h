#pragma once

#include "domain/territory/assigned_area.h"
#include "shell/signed_in_page.h"

#include <QCoroTask>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tarvio {

class BusyButton;
class FeatureFlagsProvider;
class MapPreferencesProvider;
class MapSelectionState;
class MapTypeChips;
class MapView;

// "/map-selection": a manager draws a work area on the map (taps, a free-hand stroke or found
// addresses), gets the streets inside it and assigns it to an employee. The page checks the
// company's "mapSelection" flag itself. The drawing and its streets live in the app-wide
// `MapSelectionState`, so leaving the page and coming back finds them as they were.
class MapSelectionPage : public SignedInPage {
    Q_OBJECT
public:
    explicit MapSelectionPage(AppContext &context, QWidget *parent = nullptr);
    ~MapSelectionPage() override;

    MapSelectionState &state() const { return *m_state; }
    MapView *mapView() const { return m_map; }

    // The actions of the page's buttons, for the buttons and for tests.
    QCoro::Task<void> searchAndAddVertex();
    QCoro::Task<void> assignArea();
    void fitPolygonBounds();

private:
    QWidget *buildDrawingArea();
    QWidget *buildMapBlock();
    QWidget *buildStreetList();
    void showBody();
    void showState();
    void showStreets();
    void applyMapType();
    void applyFreeDraw(bool on);
    void drawOverlays();
    QCoro::Task<std::optional<EmployeeOption>> pickEmployee();

    FeatureFlagsProvider &m_flags;
    MapPreferencesProvider &m_mapPreferences;
    MapSelectionState *m_state;
    QStackedWidget *m_body = nullptr;
    QWidget *m_drawingArea = nullptr;
    MapView *m_map = nullptr;
    MapTypeChips *m_mapTypes = nullptr;
    QCheckBox *m_freeDraw = nullptr;
    QToolButton *m_fitButton = nullptr;
    QLineEdit *m_search = nullptr;
    QLabel *m_searchError = nullptr;
    BusyButton *m_searchButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_resetButton = nullptr;
    QLabel *m_hint = nullptr;
    QStackedWidget *m_streetViews = nullptr;
    QLabel *m_streetsError = nullptr;
    QLabel *m_streetsTitle = nullptr;
    QListView *m_streetList = nullptr;
    BusyButton *m_assignButton = nullptr;
    QLabel *m_assignNote = nullptr;
    bool m_cameraPlaced = false;
};

} // namespace tarvio
