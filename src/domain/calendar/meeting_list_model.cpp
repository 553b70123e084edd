/*
 * Presents the meetings of a MeetingListState as a flat list for a view and builds the map links
 * for a meeting point. The model works on its own copy of the list, replaced as a whole each time
 * the state emits meetingsChanged, so rows and data stay in step between resets.
 */
#include "domain/calendar/meeting_list_model.h"

#include "domain/calendar/calendar_writes.h"
#include "domain/calendar/meeting_form.h"

#include <QLocale>

namespace tarvio {

using namespace Qt::StringLiterals;

MeetingListModel::MeetingListModel(MeetingListState &state, QObject *parent)
    : QAbstractListModel(parent), m_state(state), m_meetings(state.meetings())
{
    connect(&state, &MeetingListState::meetingsChanged, this, [this] {
        beginResetModel();
        // The copy may change only between the begin and end calls, or views would read rows that
        // no longer match their indexes.
        m_meetings = m_state.meetings();
        endResetModel();
    });
}

int MeetingListModel::rowCount(const QModelIndex &parent) const
{
    // A row has no children, so a valid parent counts zero.
    return parent.isValid() ? 0 : int(m_meetings.size());
}

QVariant MeetingListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MeetingOrganization &meeting = m_meetings.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return meeting.eventName;
    case MeetingIdRole:
        return meeting.id;
    case MeetingTimeRole:
        return MeetingForm::timeText(meeting.meetingTime);
    case DepartureTimeRole:
        return MeetingForm::timeText(meeting.departureTime);
    case AddressRole:
        return meeting.meetingPointAddress;
    case HasPositionRole:
        // Testing the latitude is enough because MeetingOrganization::fromDocument clears both
        // coordinates when one is missing.
        return meeting.meetingPointLat.has_value();
    default:
        return {};
    }
}

QHash<int, QByteArray> MeetingListModel::roleNames() const
{
    // Starting from the base names keeps "display", under which the event's name is found.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(MeetingIdRole, "meetingId");
    names.insert(MeetingTimeRole, "meetingTime");
    names.insert(DepartureTimeRole, "departureTime");
    names.insert(AddressRole, "address");
    names.insert(HasPositionRole, "hasPosition");
    return names;
}

// The pointer leads into the model's own list and is valid only until the next reset, so copy the
// meeting before waiting on anything.
const MeetingOrganization *MeetingListModel::meetingAt(const QModelIndex &index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return nullptr;
    return &m_meetings.at(index.row());
}

QList<QUrl> MeetingListModel::mapLinks(const MeetingOrganization &meeting)
{
    if (!meeting.meetingPointLat || !meeting.meetingPointLng)
        return {calendar_writes::mapSearchUrl(meeting.meetingPointAddress)};
    // Writes the fewest digits that still read back as the same number, and keeps a decimal part:
    // 45 becomes "45.0" and 9.19 stays "9.19", giving "geo:45.0,9.19?q=45.0,9.19".
    const auto shortest = [](double value) -> QString {
        QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
        if (!text.contains(u'.') && !text.contains(u'e'))
            text += u".0"_s;
        return text;
    };
    const QString position = shortest(*meeting.meetingPointLat) + u',' + shortest(*meeting.meetingPointLng);
    return {QUrl(u"geo:"_s + position + u"?q="_s + position), calendar_writes::mapSearchUrl(position)};
}

} // namespace tarvio
