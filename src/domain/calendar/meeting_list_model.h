#pragma once

#include "domain/calendar/meeting_list_state.h"

#include <QAbstractListModel>
#include <QUrl>

namespace tarvio {

// The meeting points of a `MeetingListState`, in the order the store gave them, with what a
// meeting card shows. The display text is the event's name.
class MeetingListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        MeetingIdRole = Qt::UserRole + 1,
        // "dd/MM/yyyy HH:mm".
        MeetingTimeRole,
        // "dd/MM/yyyy HH:mm", or "" without a departure.
        DepartureTimeRole,
        AddressRole,
        HasPositionRole,
    };

    explicit MeetingListModel(MeetingListState &state, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const MeetingOrganization *meetingAt(const QModelIndex &index) const;

    // Where a tap on the address leads, in the order to try: a "geo:" link and the web map
    // search by the coordinates, or the web search by the address when the meeting has no position.
    static QList<QUrl> mapLinks(const MeetingOrganization &meeting);

private:
    MeetingListState &m_state;
    QList<MeetingOrganization> m_meetings;
};

} // namespace tarvio
