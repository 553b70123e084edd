#pragma once

#include "domain/company/user_message.h"
#include "domain/places/work_area_street_service.h"
#include "domain/territory/assigned_area.h"
#include "domain/territory/polygon_builder.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>
#include <QPointF>

#include <functional>
#include <optional>

namespace tarvio {

class Backend;
class StreetListModel;

// What the map-selection page draws and decides, without a widget: the polygon being drawn (taps,
// free-hand strokes, found addresses), the street lookup of the closed polygon, the address search
// and the assignment of the area to an employee.
//
// One per program (an app-wide holder): the drawing outlives the page that shows it, and goes when
// another user signs in or the signed-in user signs out.
//
// A lookup or search carries the polygon's generation: one that finishes after the drawing was
// reset or started over is dropped, so an earlier polygon's streets never sit under a new one.
class MapSelectionState : public QObject {
    Q_OBJECT
public:
    // The street functions take at most this many vertices.
    static constexpr qsizetype kMaxLookupVertices = 200;
    // The longest address text searched; the field takes no more.
    static constexpr int kMaxSearchLength = 200;

    // The position at a point of the map view, in whole pixels; none when it cannot be told.
    using PointConverter = std::function<std::optional<MapCoordinate>(QPointF)>;
    using EmployeePicker = std::function<QCoro::Task<std::optional<EmployeeOption>>()>;

    MapSelectionState(Backend &backend, QObject *parent = nullptr);
    ~MapSelectionState() override;

    const PolygonBuilder &polygon() const { return m_polygon; }
    const QList<MapCoordinate> &vertices() const { return m_polygon.vertices(); }
    bool isClosed() const { return m_polygon.isClosed(); }
    QString drawingHint() const;

    const QList<StreetResult> &streets() const { return m_streets; }
    StreetListModel *streetsModel() const { return m_streetsModel; }
    bool isLoadingStreets() const { return m_loadingStreets; }
    std::optional<QString> streetsError() const { return m_streetsError; }

    bool isSearching() const { return m_searching; }
    std::optional<QString> searchError() const { return m_searchError; }

    const QList<EmployeeOption> &employees() const { return m_employees; }
    bool isLoadingEmployees() const { return m_loadingEmployees; }
    // From the press of "Assegna a dipendente" until its write ends.
    bool isAssigning() const { return m_assigning; }
    bool isWritingAssignment() const { return m_writing; }
    // What the page says in place of the assignment to those who may not assign.
    static QString mayNotAssignNote();
    // Whether the signed-in user may assign areas (the rule the server enforces): false until the
    // answer came; mayNotAssign() only once it came and said no.
    bool mayAssign() const { return m_mayAssign.value_or(false); }
    bool mayNotAssign() const { return m_mayAssign == false; }
    bool canAssign() const { return m_polygon.isClosed() && !m_streets.isEmpty() && !m_assigning; }

    // A page shows the state: the people to choose from are read again at its first assignment.
    void pageOpened();

    // Set once the map view is ready; strokes do nothing before, and after the page reset it.
    void setPointConverter(PointConverter converter);
    bool hasMap() const { return bool(m_convert); }

    // A vertex at the tapped position; false (and nothing added) on a closed polygon.
    bool tap(const MapCoordinate &position);
    void beginStroke(const QPointF &point);
    void moveStroke(const QPointF &point);
    // Closes the polygon when the stroke left at least three vertices.
    void endStroke();
    void reset();
    // Closes the polygon and looks up its streets; nothing with fewer than three vertices.
    QCoro::Task<void> closeAndFetch();

    // Geocodes the text and adds the position as a vertex; the position found, if any, for the
    // camera. While a search runs another one is refused.
    QCoro::Task<std::optional<MapCoordinate>> search(QString text);
    // The search text was edited: an error about the text searched before goes with it.
    void searchTextEdited();

    // The company's people to choose from, read once per page shown (again only while empty).
    QCoro::Task<void> loadEmployees();
    // Picks the employee and writes the assignedAreas document.
    QCoro::Task<Outcome> assign(EmployeePicker pick);

Q_SIGNALS:
    void changed();
    // A lookup failed: the page shows a message bar as well.
    void streetsFailed(const QString &message);

private:
    QCoro::Task<void> fetchStreets();
    QCoro::Task<Outcome> writeAssignment(EmployeeOption employee);
    void clearStreets();
    void setStreets(QList<StreetResult> streets);
    void followUser(const std::optional<QString> &uid);
    QCoro::Task<void> askMayAssign();

    Backend &m_backend;
    std::optional<QString> m_userId;
    WorkAreaStreetService m_streetService;
    PolygonBuilder m_polygon;
    PointConverter m_convert;
    QList<StreetResult> m_streets;
    StreetListModel *m_streetsModel;
    bool m_loadingStreets = false;
    std::optional<QString> m_streetsError;
    bool m_searching = false;
    std::optional<QString> m_searchError;
    QList<EmployeeOption> m_employees;
    bool m_loadingEmployees = false;
    bool m_assigning = false;
    bool m_writing = false;
    std::optional<bool> m_mayAssign;
    quint64 m_mayAssignRound = 0;
};

// The streets of the closed polygon: the name, and "Civici: ..." when it has house numbers.
class StreetListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { CivicsRole = Qt::UserRole + 1 };

    explicit StreetListModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    void setStreets(QList<StreetResult> streets);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<StreetResult> m_streets;
};

} // namespace tarvio
