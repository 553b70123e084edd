#pragma once

#include "domain/calendar/calendar_state.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QList>

namespace tarvio {

// The month grid of a `CalendarState`: 6 rows of 7 days from the Monday on or before day 1,
// headed "Lun" to "Dom". The display text is the day's number.
class CalendarMonthModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        DateRole = Qt::UserRole + 1,
        InMonthRole,
        SelectedRole,
        TodayRole,
        // A DayHighlight as int.
        HighlightRole,
    };

    explicit CalendarMonthModel(CalendarState &state, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    QModelIndex indexOf(const QDate &day) const;
    QDate dateAt(const QModelIndex &index) const;

private:
    void reload();

    CalendarState &m_state;
    QList<QDate> m_days;
};

} // namespace tarvio
