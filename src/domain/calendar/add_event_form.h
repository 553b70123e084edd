#pragma once

#include "domain/people/employee.h"
#include "domain/places/group.h"
#include "domain/places/location.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariantMap>

#include <optional>

namespace tarvio {

// One entry of a drop-down: what it stands for and what it shows.
struct FormChoice {
    QString value;
    QString label;

    bool operator==(const FormChoice &other) const = default;
};

// What the add-event dialog holds and decides, without a widget: the title, the place, the two
// times of the dialog's day and who the event is for, the choices it offers, its checks and the
// `events` document it adds.
class AddEventForm {
public:
    // The value of the place entry that asks for a name of one's own.
    static inline const QString kCustomPlace = QStringLiteral("__custom__");
    // The longest title: enough for any name of an event, and short enough for a card.
    static constexpr qsizetype kMaxTitleLength = 300;
    static constexpr qsizetype kMaxPlaceLength = 300;

    explicit AddEventForm(QDate day) : m_day(day) {}

    QDate day() const { return m_day; }
    // The day the event is added to, as the dialog says it ("giovedì 14 maggio 2026").
    QString dayText() const;

    QString title;
    QString place;
    std::optional<QTime> start;
    std::optional<QTime> end;

    // "Inserisci luogo personalizzato...", then one entry per work place in the given order (two
    // of one name stay two), then the place typed by hand when no work place bears its name. A
    // work place's value is its id; the typed place's is the text itself.
    QList<FormChoice> placeChoices(const QList<Location> &locations) const;
    // The entry that stands for the current place, "" when none does.
    QString placeChoiceValue(const QList<Location> &locations) const;
    // Takes the chosen entry's name; the custom entry changes nothing (its sub-dialog sets `place`).
    void choosePlace(const QString &value, const QList<Location> &locations);

    static QList<FormChoice> groupChoices(const QList<Group> &groups);
    // The colleagues with a name and a surname (blank ones do not count), as "name surname".
    static QList<FormChoice> userChoices(const QList<Employee> &users);

    const QStringList &groupIds() const { return m_groupIds; }
    const QStringList &userIds() const { return m_userIds; }
    // Appended once, in the order chosen; removing and choosing again puts it last.
    void selectGroup(const QString &id);
    void removeGroup(const QString &id);
    void selectUser(const QString &id);
    void removeUser(const QString &id);
    // The label of a selected id among `choices`; the id itself when the list no longer has it.
    static QString chipLabel(const QString &id, const QList<FormChoice> &choices);

    // The messages of the fields, none when a field is fine.
    std::optional<QString> titleError() const;
    std::optional<QString> placeError() const;
    // What stands in the way of saving the times: no start, or an end before the start.
    std::optional<QString> timesError() const;
    bool isValid() const { return !titleError() && !placeError() && !timesError(); }

    // The new `events` document: the day at the start (and end) time, seconds zero, restricted to
    // the chosen groups and users.
    QVariantMap eventFields(const QString &companyId) const;

private:
    QDate m_day;
    QStringList m_groupIds;
    QStringList m_userIds;
};

} // namespace tarvio
