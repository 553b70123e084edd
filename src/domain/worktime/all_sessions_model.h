#pragma once

#include "domain/worktime/all_sessions_state.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QList>

namespace tarvio {

// The list of an `AllSessionsState` as a tree: one top-level row per day (newest first, shown
// as "dd/MM/yyyy (N sessioni)") holding the sessions that ended on it in the query's order.
class AllSessionsModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        DayRole = Qt::UserRole + 1,
        SessionIdRole,
        UserIdRole,
        VersionRole,
    };

    explicit AllSessionsModel(AllSessionsState &state, QObject *parent = nullptr);

    static QString dayTitle(const QDate &day, qsizetype sessions);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const AllSessionsItem *itemAt(const QModelIndex &index) const;
    // The sessions of a day row, shared with the state rather than copied; empty for others.
    const QList<AllSessionsItem> &itemsOf(const QModelIndex &day) const;

private:
    struct Day {
        QDate day;
        QList<AllSessionsItem> items;
    };

    void reload();

    AllSessionsState &m_state;
    QList<Day> m_days;
};

} // namespace tarvio
