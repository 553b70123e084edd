#pragma once

#include "backend/documents.h"
#include "domain/company/user_message.h"
#include "domain/territory/assigned_area.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>

#include <functional>
#include <optional>

namespace tarvio {

class AssignedAreasModel;
class AreaStreetsModel;
class Backend;

// What the employee's assigned-area page shows and decides, without a widget: the live list of
// the areas assigned to the signed-in user (newest first), the selected area with its streets and
// statuses, the save of one street's statuses, and the removal of areas assigned more than a year
// ago (which the backend allows only by its own clock).
class AssignedAreaState : public QObject {
    Q_OBJECT
public:
    enum class Phase { SignedOut, Waiting, Failed, Ready };
    using Clock = std::function<QDateTime()>;

    // `clock` tells the device's time for the clean-up (the current time when not given).
    AssignedAreaState(Backend &backend, Clock clock = {}, QObject *parent = nullptr);
    ~AssignedAreaState() override;

    // Starts the live list for the signed-in user.
    void start();

    Phase phase() const { return m_phase; }
    QString error() const { return m_error; }
    const QList<AssignedArea> &areas() const { return m_areas; }
    AssignedAreasModel *areasModel() const { return m_areasModel; }
    AreaStreetsModel *streetsModel() const { return m_streetsModel; }

    std::optional<QString> selectedAreaId() const { return m_selectedId; }
    const AssignedArea *selectedArea() const;
    void select(const QString &areaId);
    QString areasHeading() const;

    // Replaces one street's statuses with `statuses`; "Errore: " and the failure when refused.
    QCoro::Task<Outcome> saveStatuses(QString areaId, QString street, HouseStatuses statuses);

    bool isCleaningUp() const { return m_cleaningUp; }
    // Deletions committed by the clean-ups so far.
    int deletedAreas() const { return m_deleted; }

Q_SIGNALS:
    void changed();
    // The selection moved to another area (or to none): the map looks at it anew.
    void selectionChanged();
    void cleanupFinished();

private:
    void take(const QuerySnapshot &snapshot);
    void fail(const BackendError &error);
    QCoro::Task<void> cleanupOld(QList<DocumentSnapshot> documents);
    void refreshStreets();

    Backend &m_backend;
    Clock m_clock;
    Subscription m_subscription;
    Phase m_phase = Phase::Waiting;
    QString m_error;
    QList<AssignedArea> m_areas;
    std::optional<QString> m_selectedId;
    AssignedAreasModel *m_areasModel;
    AreaStreetsModel *m_streetsModel;
    bool m_cleaningUp = false;
    int m_deleted = 0;
};

// The listed areas: DisplayRole the row title, IdRole the document id, SelectedRole true for
// the selected one.
class AssignedAreasModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, SelectedRole };

    explicit AssignedAreasModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    void setAreas(const QList<AssignedArea> &areas, const std::optional<QString> &selected);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        QString id;
        QString title;
    };
    QList<Row> m_rows;
    std::optional<QString> m_selected;
};

// The selected area's streets: DisplayRole the name, SubtitleRole "Civici: ... | Stato: ...",
// the name being the street's key in the statuses.
class AreaStreetsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SubtitleRole = Qt::UserRole + 1 };

    explicit AreaStreetsModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    void setArea(const AssignedArea *area);
    const StreetRecord *recordAt(int row) const;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        StreetRecord record;
        QString subtitle;
    };
    QList<Row> m_rows;
};

// The status sheet's working copy of one street: house numbers in the sheet's order, each with
// its status ("assente" when it has none). Nothing is written until the page saves it.
class StreetStatusDraft {
public:
    StreetStatusDraft(StreetRecord street, HouseStatuses stored);

    const StreetRecord &street() const { return m_street; }
    const QStringList &houseNumbers() const { return m_numbers; }
    QString statusOf(const QString &houseNumber) const;
    void choose(const QString &houseNumber, const QString &status);
    // What "Salva" writes: the stored entries with the choices made over them.
    const HouseStatuses &statuses() const { return m_statuses; }
    // Whether some offered number now shows another status than the stored one.
    bool hasChoices() const;

private:
    StreetRecord m_street;
    QStringList m_numbers;
    HouseStatuses m_stored;
    HouseStatuses m_statuses;
};

} // namespace tarvio
