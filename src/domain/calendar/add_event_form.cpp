/*
 * Turns the state of an event form into drop-down entries, error messages and the map that is
 * stored. The place is kept as plain text, not as an id, so the place methods translate between
 * ids and names with the location list passed to each call. Chosen groups and users are kept as
 * ids, and labels are looked up only for display. eventFields() runs none of the checks; isValid()
 * is the separate gate before it.
 */
#include "domain/calendar/add_event_form.h"

#include "protocol/timestamp.h"

#include <QDateTime>
#include <QLocale>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

void appendOnce(QStringList &ids, const QString &id)
{
    // An empty id adds nothing, and an id already present keeps its position.
    if (!id.isEmpty() && !ids.contains(id))
        ids.append(id);
}

QVariantList variantList(const QStringList &texts)
{
    // A QVariant holding a QStringList has a different type from one holding a QVariantList, so
    // each id is wrapped on its own.
    QVariantList values;
    for (const QString &text : texts)
        values << text;
    return values;
}

QVariant timestampAt(const QDate &day, const QTime &time)
{
    // Rebuilding the time from hour and minute drops the seconds: 09:30:45 becomes 09:30:00, in
    // local time.
    return QVariant::fromValue(Timestamp::fromDateTime(QDateTime(day, QTime(time.hour(), time.minute()))));
}

} // namespace

QString AddEventForm::dayText() const
{
    return QLocale(QLocale::Italian, QLocale::Italy).toString(m_day, u"dddd d MMMM yyyy"_s);
}

QList<FormChoice> AddEventForm::placeChoices(const QList<Location> &locations) const
{
    QList<FormChoice> choices{{kCustomPlace, u"Inserisci luogo personalizzato..."_s}};
    bool placeIsAWorkPlace = false;
    for (const Location &location : locations) {
        choices.append({location.id, location.name});
        placeIsAWorkPlace = placeIsAWorkPlace || location.name == place;
    }
    // The match is exact: with a work place "Sede", a typed "sede" still gets its own entry, whose
    // value is the text itself.
    if (!place.isEmpty() && !placeIsAWorkPlace)
        choices.append({place, place});
    return choices;
}

QString AddEventForm::placeChoiceValue(const QList<Location> &locations) const
{
    if (place.isEmpty())
        return QString();
    // Only the name is kept, so of two work places with one name the first one's id is returned.
    for (const Location &location : locations) {
        if (location.name == place)
            return location.id;
    }
    return place;
}

void AddEventForm::choosePlace(const QString &value, const QList<Location> &locations)
{
    if (value == kCustomPlace)
        return;
    // A value that is no work place's id, such as the typed place's own text, leaves the place as
    // it is.
    for (const Location &location : locations) {
        if (location.id == value) {
            place = location.name;
            return;
        }
    }
}

QList<FormChoice> AddEventForm::groupChoices(const QList<Group> &groups)
{
    QList<FormChoice> choices;
    for (const Group &group : groups)
        choices.append({group.id, group.name});
    return choices;
}

QList<FormChoice> AddEventForm::userChoices(const QList<Employee> &users)
{
    QList<FormChoice> choices;
    for (const Employee &user : users) {
        // Trimming serves only this test; the label keeps the names as stored.
        if (user.name.trimmed().isEmpty() || user.surname.trimmed().isEmpty())
            continue;
        choices.append({user.userId, user.name + u' ' + user.surname});
    }
    return choices;
}

void AddEventForm::selectGroup(const QString &id)
{
    appendOnce(m_groupIds, id);
}

void AddEventForm::removeGroup(const QString &id)
{
    m_groupIds.removeAll(id);
}

void AddEventForm::selectUser(const QString &id)
{
    appendOnce(m_userIds, id);
}

void AddEventForm::removeUser(const QString &id)
{
    m_userIds.removeAll(id);
}

QString AddEventForm::chipLabel(const QString &id, const QList<FormChoice> &choices)
{
    for (const FormChoice &choice : choices) {
        if (choice.value == id)
            return choice.label;
    }
    return id;
}

std::optional<QString> AddEventForm::titleError() const
{
    if (title.isEmpty())
        return u"Inserisci il titolo"_s;
    // The limit itself is allowed: 300 passes, 301 does not. The size counts UTF-16 units, so an
    // emoji can take two or more.
    if (title.size() > kMaxTitleLength)
        return u"Il titolo è al massimo di %1 caratteri"_s.arg(kMaxTitleLength);
    return std::nullopt;
}

std::optional<QString> AddEventForm::placeError() const
{
    if (place.isEmpty())
        return u"Seleziona o inserisci un luogo"_s;
    return std::nullopt;
}

std::optional<QString> AddEventForm::timesError() const
{
    // This check comes first because the next one dereferences the start.
    if (!start)
        return u"Seleziona l'orario di inizio"_s;
    // Compared to the minute, as the times are stored: a start of 10:00:40 and an end of 10:00:10
    // count as equal, and equal times pass.
    if (end && QTime(end->hour(), end->minute()) < QTime(start->hour(), start->minute()))
        return u"L'orario di fine non può precedere l'orario di inizio"_s;
    return std::nullopt;
}

QVariantMap AddEventForm::eventFields(const QString &companyId) const
{
    // The midnight fallback only matters when the start check was not made. Without an end the key
    // is still written, with a null value.
    return {{u"companyId"_s, companyId},
            {u"title"_s, title},
            {u"location"_s, place},
            {u"start"_s, timestampAt(m_day, start.value_or(QTime(0, 0)))},
            {u"end"_s, end ? timestampAt(m_day, *end) : QVariant()},
            {u"groupIds"_s, variantList(m_groupIds)},
            {u"employeeIds"_s, variantList(m_userIds)},
            {u"visibilityType"_s, u"restricted"_s}};
}

} // namespace tarvio
