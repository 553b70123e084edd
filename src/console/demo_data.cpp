/*
 * Fills a server with a demo company, two further companies and their surroundings, unless the
 * demo company is already there. DemoData::load first looks for that company by name; on a fresh
 * server it creates the sign-in accounts, because the documents refer to people by uid, then
 * collects document writes from the helpers here and from the other demo classes and hands them
 * over in one commit. The helpers before the class methods hold fixed tables and turn plan
 * structures into document maps without touching the server. Dates are counted from the moment of
 * loading, so the calendar and sessions stay current. The order of the staff table ties people,
 * accounts and groups together.
 */
#include "console/demo_data.h"

#include "console/company_records.h"
#include "console/demo_studio.h"
#include "console/demo_fuel.h"
#include "console/demo_territory.h"
#include "console/demo_sales.h"
#include "console/password_input.h"
#include "protocol/field_value.h"
#include "protocol/geo_point.h"
#include "protocol/query_spec.h"
#include "protocol/resource_path.h"
#include "server/accounts/account_service.h"
#include "server/server_core.h"

#include <QRandomGenerator>

namespace tarvio {

using namespace Qt::StringLiterals;

// Doubles as the mark of a loaded demo: existingCompanyId searches for exactly this text. After a
// change here, a demo loaded under the former name is no longer found and load builds another
// company.
const QString DemoData::kCompanyName = u"Demo Servizi Srl"_s;

namespace {

using BuiltInRole = CompanyRecords::BuiltInRole;

// Sessions end yesterday and start thirteen days before today, so that all of them lie within
// the fourteen days before the moment of loading.
constexpr int kSessionDays = 13;
// The same sessions on every load, so that screenshots and manuals stay comparable.
constexpr quint32 kSessionSeed = 20240611;

// The values are positions in staff(), in the list returned by createAccounts and in groupsOf in
// companyWrites, and they are the keys of CalendarDay::answers. Adding or moving a person means
// changing all of these together.
enum Person { Admin, Luca, Giulia, Support };

struct DemoPerson {
    QString name;
    QString surname;
    QString email;
    BuiltInRole role;
    // Subtracted from the load time to give the user's creation date, so the length of service is
    // the same whenever the demo is loaded: 26 puts the date two years and two months back.
    int monthsEmployed;
    // The person's own fields, passed to CompanyRecords::userDocument beside the fields built from
    // the account and the membership.
    QVariantMap profile;
    // Switches the modules of every company, by the verified claim the backend trusts.
    bool superAdmin = false;
};

// Certificate ids of the demo catalogue with the day each was last renewed.
using Renewals = QList<std::pair<QString, QString>>;

// Builds the personal part of a users document. City, province and licence are the same for
// everybody; the dates are stored as the texts given, the birth date as day/month/year and the
// renewals as year-month-day.
QVariantMap profile(const QString &phone, const QString &street, const QString &number, const QString &zipCode,
                    const QString &birthDate, bool hasCar, qint64 servicesCompleted, const Renewals &renewals = {})
{
    // One list of renewals feeds three fields, so they cannot disagree: the ids alone in their
    // given order, and the id-to-day map stored both as renewals and as issue dates. Without
    // renewals, the default argument, the list and both maps are empty but still present.
    QVariantList certificates;
    QVariantMap renewed;
    for (const auto &[id, day] : renewals) {
        certificates.append(id);
        renewed.insert(id, day);
    }
    return {{u"phone"_s, phone},
            {u"street"_s, street},
            {u"streetNumber"_s, number},
            {u"zipCode"_s, zipCode},
            {u"city"_s, u"Milano"_s},
            {u"province"_s, u"MI"_s},
            {u"birthDate"_s, birthDate},
            {u"hasDriverLicense"_s, true},
            {u"licenseType"_s, u"B"_s},
            {u"hasCar"_s, hasCar},
            {u"certificates"_s, certificates},
            {u"certificateRenewals"_s, renewed},
            {u"certificateIssueDates"_s, renewed},
            {u"servicesCompleted"_s, servicesCompleted}};
}

// The id is what the renewals in staff() refer to, so an id changed in the catalogue must be
// changed there as well.
QVariantMap certificateType(const QString &id, const QString &name, const QString &iconKey, const QString &colour,
                            std::optional<int> validityYears)
{
    // The validity is added separately so that a type without one lacks the key altogether instead
    // of carrying a null or a zero.
    QVariantMap type{{u"id"_s, id}, {u"name"_s, name}, {u"iconKey"_s, iconKey}, {u"colorHex"_s, colour}};
    if (validityYears)
        type.insert(u"validityYears"_s, *validityYears);
    return type;
}

// The company's catalogue of certificate types; work at height has no fixed validity.
QVariantList certificateCatalogue()
{
    return {certificateType(u"primo-soccorso"_s, u"Primo soccorso"_s, u"kitMedical"_s, u"#E53935"_s, 3),
            certificateType(u"antincendio"_s, u"Antincendio"_s, u"fireExtinguisher"_s, u"#FB8C00"_s, 5),
            certificateType(u"lavori-quota"_s, u"Lavori in quota"_s, u"helmetSafety"_s, u"#1E88E5"_s, std::nullopt),
            certificateType(u"patentino-fgas"_s, u"Patentino F-Gas"_s, u"screwdriverWrench"_s, u"#43A047"_s, 10)};
}

// The table is built at the first call and shared from then on. Its rows must stand in the order
// of the Person enum, since other code reaches them by index.
const QList<DemoPerson> &staff()
{
    static const QList<DemoPerson> people{
        {u"Francesca"_s, u"Conti"_s, u"francesca.conti@demoservizi.example"_s, BuiltInRole::Admin, 38,
         profile(u"+39 347 5512840"_s, u"Via Torino"_s, u"21"_s, u"20123"_s, u"14/03/1979"_s, true, 0,
                 {{u"primo-soccorso"_s, u"2024-05-10"_s}})},
        {u"Luca"_s, u"Ferrari"_s, u"luca.ferrari@demoservizi.example"_s, BuiltInRole::Employee, 26,
         profile(u"+39 333 6621907"_s, u"Via Padova"_s, u"87"_s, u"20127"_s, u"02/09/1988"_s, true, 42,
                 {{u"primo-soccorso"_s, u"2023-11-20"_s}, {u"antincendio"_s, u"2022-03-15"_s},
                  {u"patentino-fgas"_s, u"2020-02-29"_s}})},
        {u"Giulia"_s, u"Esposito"_s, u"giulia.esposito@demoservizi.example"_s, BuiltInRole::Employee, 8,
         profile(u"+39 349 2087713"_s, u"Viale Lombardia"_s, u"14"_s, u"20131"_s, u"27/06/1994"_s, false, 35,
                 {{u"antincendio"_s, u"2025-01-13"_s}, {u"lavori-quota"_s, u"2024-09-02"_s}})},
        {u"Marco"_s, u"Galli"_s, u"marco.galli@tarvio-assistenza.example"_s, BuiltInRole::Admin, 60,
         profile(u"+39 02 9475 3310"_s, u"Via Vittor Pisani"_s, u"8"_s, u"20124"_s, u"05/11/1983"_s, true, 0), true},
    };
    return people;
}

struct Site {
    QString address;
    GeoPoint point;
};

const Site kHeadOffice{u"Via Giuseppe Mazzini 12, 20123 Milano MI"_s, {45.46270, 9.18780}};
const QString kHeadOfficeName = u"Sede di Milano"_s;

// Position matters here. The first two sites are used by this week's events, and the head office
// has to stay last because calendarDays leaves out the last entry when it picks a place for a site
// visit.
const QList<Site> &customerSites()
{
    static const QList<Site> sites{
        {u"Via Padova 120, 20132 Milano MI"_s, {45.49790, 9.22550}},
        {u"Viale Monza 58, 20127 Milano MI"_s, {45.49620, 9.21990}},
        {u"Corso Buenos Aires 33, 20124 Milano MI"_s, {45.47960, 9.20970}},
        {u"Via Novara 88, 20153 Milano MI"_s, {45.47020, 9.10540}},
        {u"Viale Famagosta 40, 20142 Milano MI"_s, {45.43770, 9.16520}},
        kHeadOffice,
    };
    return sites;
}

// Wraps the time in the Timestamp type that the document maps carry. The instant depends on the
// time specification of the argument: a QDateTime built from just a day and a time, as for events,
// is in the local zone of the machine that loads the demo.
QVariant stamp(const QDateTime &dateTime)
{
    return QVariant::fromValue(Timestamp::fromDateTime(dateTime));
}

QVariantList texts(const QStringList &values)
{
    return CompanyRecords::toList(values);
}

// One completed session on the company's wall clock (fixed offset, no daylight saving).
struct SessionPlan {
    QString userId;
    QString userName;
    // Both start and end are placed on this day, so a session cannot run past midnight.
    QDate day;
    QTime start;
    QTime end;
    Site site;
    bool carUsed = false;
};

// Produces the fields for one end of a session; the prefix "start" or "end" becomes the beginning
// of each key, as in startTimestampUtc or endAddress.
QVariantMap sessionBoundary(const QString &prefix, const QDate &day, const QTime &wallClock, const Site &site)
{
    // The wall-clock time is first labelled UTC and then moved back by the company's offset. With
    // 60 minutes, 08:00 at the company becomes 07:00 UTC, whatever zone the loading machine is in.
    const QDateTime instant = QDateTime(day, wallClock, Qt::UTC).addSecs(-60 * CompanyRecords::kTimezoneOffsetMinutes);
    // Read back as device-local fields, this form shows the company's wall clock.
    const QDateTime companyClock(day, wallClock, Qt::LocalTime);
    // The instant and the address each appear under two keys with equal values; a change to one of
    // a pair belongs in the other too.
    return {{prefix + u"Timestamp"_s, stamp(instant)},
            {prefix + u"TimestampUtc"_s, stamp(instant)},
            {prefix + u"TimestampLocal"_s, stamp(companyClock)},
            {prefix + u"GeoPoint"_s, QVariant::fromValue(site.point)},
            {prefix + u"Latitude"_s, site.point.latitude},
            {prefix + u"Longitude"_s, site.point.longitude},
            {prefix + u"Location"_s, site.address},
            {prefix + u"Address"_s, site.address}};
}

// Joins the two boundaries with the common fields. Their keys differ by prefix, so inserting the
// end cannot overwrite anything of the start.
QVariantMap sessionDocument(const QString &companyId, const SessionPlan &plan)
{
    QVariantMap data = sessionBoundary(u"start"_s, plan.day, plan.start, plan.site);
    data.insert(sessionBoundary(u"end"_s, plan.day, plan.end, plan.site));
    // Taken from the finished start boundary so that the creation time, and the car time when a
    // car was used, equal the start exactly. Without a car, carUsedAt holds an empty value but the
    // key remains.
    const QVariant startedAt = data.value(u"startTimestampUtc"_s);
    data.insert({{u"userId"_s, plan.userId},
                 {u"userName"_s, plan.userName},
                 {u"companyId"_s, companyId},
                 {u"status"_s, u"completed"_s},
                 {u"hasCarProvider"_s, false},
                 {u"carUsed"_s, plan.carUsed},
                 {u"carUsedAt"_s, plan.carUsed ? startedAt : QVariant()},
                 {u"carReceiptUrls"_s, QVariantList()},
                 {u"eventLocationWarning"_s, QVariant()},
                 {u"timezoneId"_s, CompanyRecords::kTimezoneId},
                 {u"timezoneOffsetMinutes"_s, qint64(CompanyRecords::kTimezoneOffsetMinutes)},
                 {u"createdAt"_s, startedAt},
                 {u"updatedAt"_s, data.value(u"endTimestampUtc"_s)}});
    return data;
}

// The upper bound of bounded() is exclusive, so the shift is a whole number of minutes from -10 to
// +10: 8:00 becomes a time between 7:50 and 8:10. Each call consumes one draw of the shared
// generator.
QTime around(int hour, int minute, QRandomGenerator &random)
{
    return QTime(hour, minute).addSecs(60 * random.bounded(-10, 11));
}

// Qt numbers the days from Monday as 1 to Sunday as 7. Public holidays count as working days.
bool isWorkingDay(const QDate &day)
{
    return day.dayOfWeek() <= 5;
}

// Luca works split shifts at two customers a day; Giulia mostly one long shift, split on Wednesdays.
QList<SessionPlan> sessionPlans(const QList<DemoAccount> &accounts, const QDate &companyToday)
{
    // The times depend on the sequence of draws as well as on the seed, so an added, removed or
    // reordered call of around() shifts the times that follow. Within a braced list the start is
    // drawn before the end, because such lists are evaluated from left to right.
    QRandomGenerator random(kSessionSeed);
    const QList<Site> &sites = customerSites();
    // The explicit return type turns the % expression into a finished QString; a deduced type
    // could return Qt's unevaluated string builder instead.
    const auto name = [](Person person) -> QString {
        return staff().at(person).name % u' ' % staff().at(person).surname;
    };
    QList<SessionPlan> plans;
    // Moves on by two for each working day, so with six sites Luca's pairs repeat every third
    // working day: 0 and 1, 2 and 3, 4 and 5.
    int siteIndex = 0;
    // Today is excluded. The thirteen days are two full weeks less today, which leaves nine
    // working days when today is one itself and ten when it falls on a weekend.
    for (QDate day = companyToday.addDays(-kSessionDays); day < companyToday; day = day.addDays(1)) {
        if (!isWorkingDay(day))
            continue;
        // Tuesday and Thursday. The car is recorded for Luca's afternoon session alone.
        const bool carDay = day.dayOfWeek() == 2 || day.dayOfWeek() == 4;
        const Site &morning = sites.at(siteIndex++ % sites.size());
        const Site &afternoon = sites.at(siteIndex++ % sites.size());
        plans.append({accounts.at(Luca).uid, name(Luca), day, around(8, 0, random), around(12, 30, random),
                      morning, false});
        plans.append({accounts.at(Luca).uid, name(Luca), day, around(13, 30, random), around(17, 15, random),
                      afternoon, carDay});
        // siteIndex has already moved past Luca's two sites, and the further step of two keeps
        // Giulia away from both: when he is at 0 and 1 she is at 4, when he is at 2 and 3 she is
        // at 0.
        const Site &giuliaSite = sites.at((siteIndex + 2) % sites.size());
        if (day.dayOfWeek() == 3) {
            plans.append({accounts.at(Giulia).uid, name(Giulia), day, around(8, 0, random),
                          around(12, 0, random), giuliaSite, false});
            plans.append({accounts.at(Giulia).uid, name(Giulia), day, around(13, 0, random),
                          around(16, 30, random), kHeadOffice, false});
        } else {
            plans.append({accounts.at(Giulia).uid, name(Giulia), day, around(7, 45, random),
                          around(16, 0, random), giuliaSite, false});
        }
    }
    return plans;
}

struct EventPlan {
    QString title;
    QString location;
    // Counted from Monday as 1, as Qt does; eventDocument turns it into a date.
    int weekday;
    QTime start;
    QTime end;
    QStringList groupIds;
    QStringList employeeIds;
    QString description;
    // Uids of the people who bring a car. The hasCarProvider field is derived from this list, so
    // the two always agree.
    QStringList carProviders;
};

QVariantMap eventDocument(const QString &companyId, const QDate &monday, const EventPlan &plan)
{
    // Monday itself is weekday 1, hence the subtraction: weekday 4 adds three days and gives
    // Thursday.
    const QDate day = monday.addDays(plan.weekday - 1);
    return {{u"companyId"_s, companyId},
            {u"title"_s, plan.title},
            {u"location"_s, plan.location},
            {u"start"_s, stamp(QDateTime(day, plan.start))},
            {u"end"_s, stamp(QDateTime(day, plan.end))},
            {u"groupIds"_s, texts(plan.groupIds)},
            {u"employeeIds"_s, texts(plan.employeeIds)},
            {u"visibilityType"_s, u"restricted"_s},
            {u"description"_s, plan.description},
            {u"hasCarProvider"_s, !plan.carProviders.isEmpty()},
            {u"carProviders"_s, texts(plan.carProviders)}};
}

// Each call makes a new id, so a caller that has to refer to the document again must keep the
// returned path, as calendarWrites does.
QString newPath(const QString &collection)
{
    return collection % u'/' % generateDocumentId();
}

// The month's calendar beyond this week: site visits, training days, the weekly meeting and a
// company dinner in this month and the next, some answers of availability and two meeting
// points, so that the month view shows markers of every colour.
struct CalendarDay {
    // Also decides which days get a meeting point: calendarWrites compares this text, so a title
    // changed in calendarDays has to be changed there as well.
    QString title;
    QString location;
    QDate day;
    QTime start;
    QTime end;
    QStringList groupIds;
    QString description;
    // Answers by person: true "available", false "unavailable".
    QMap<int, bool> answers;
};

// Walks from the first of the month to the first matching weekday, then adds whole weeks. In a
// month that begins on a Saturday the first Wednesday is the 5th, so the second is the 12th. A
// fifth occurrence that the month lacks would land in the next month.
QDate nthWeekday(const QDate &month, int weekday, int nth)
{
    QDate day(month.year(), month.month(), 1);
    while (day.dayOfWeek() != weekday)
        day = day.addDays(1);
    return day.addDays(7 * (nth - 1));
}

// Walks back from the month's last day, at most six steps: in a month whose 30th is a Sunday, the
// last Friday is the 28th.
QDate lastWeekday(const QDate &month, int weekday)
{
    QDate day(month.year(), month.month(), month.daysInMonth());
    while (day.dayOfWeek() != weekday)
        day = day.addDays(-1);
    return day;
}

// Plans the days without building documents; calendarWrites does that. At least two groups are
// needed, because the site visits alternate between the first two.
QList<CalendarDay> calendarDays(const QStringList &groups, const QDate &today)
{
    const QDate thisMonth(today.year(), today.month(), 1);
    // Must give the same Monday as companyWrites, which fills this week with its own events; the
    // generated weekly events leave out exactly these seven days.
    const QDate thisMonday = today.addDays(1 - today.dayOfWeek());
    const QList<Site> &sites = customerSites();
    QList<CalendarDay> days;
    // Counts the site visits over both months and so selects the site, the group and the answers.
    // Days skipped in the current week do not advance it, which makes the pattern depend on the
    // date of loading.
    int visit = 0;
    for (const QDate &month : {thisMonth, thisMonth.addMonths(1)}) {
        for (QDate day = month; day.month() == month.month(); day = day.addDays(1)) {
            // This week's own events stand in for the generated ones.
            if (day >= thisMonday && day < thisMonday.addDays(7))
                continue;
            // The answers follow the number of visits planned so far, not the number of Mondays:
            // Admin and Luca have answered when that number is divisible by three.
            if (day.dayOfWeek() == 1)
                days.append({u"Riunione settimanale"_s, kHeadOfficeName, day, QTime(8, 30), QTime(9, 30), groups,
                             u"Pianificazione degli interventi della settimana."_s,
                             visit % 3 == 0 ? QMap<int, bool>{{Admin, true}, {Luca, true}} : QMap<int, bool>{}});
            if (day.dayOfWeek() == 2 || day.dayOfWeek() == 4) {
                // One less than the size keeps the head office, the last entry, out of the
                // rotation: visits 0 to 4 use the five customer sites and visit 5 starts again at
                // the first.
                const Site &site = sites.at(visit % (sites.size() - 1));
                QMap<int, bool> answers;
                // A cycle of four visits: the first has no answers, the second a refusal by Admin
                // and a yes from Luca, the third a refusal by Luca and a yes from Giulia, the
                // fourth none again.
                if (visit % 4 == 1)
                    answers = {{Admin, false}, {Luca, true}};
                else if (visit % 4 == 2)
                    answers = {{Luca, false}, {Giulia, true}};
                // The title takes the address up to its first comma, that is the street and
                // number. Even visits go to the first group, odd ones to the second.
                days.append({u"Sopralluogo cantiere - "_s + site.address.section(u',', 0, 0), site.address, day,
                             QTime(10, 0), QTime(12, 30), {groups.at(visit % 2)},
                             u"Verifica dello stato dell'impianto e preventivo."_s, answers});
                ++visit;
            }
        }
        // The second Wednesday of each month. It is added outside the day loop, so it also appears
        // when it falls in the current week.
        days.append({u"Giornata di formazione - Sicurezza impianti"_s, kHeadOfficeName, nthWeekday(month, 3, 2),
                     QTime(9, 0), QTime(17, 0), groups, u"Formazione obbligatoria con l'ente certificatore."_s,
                     {{Luca, true}, {Giulia, true}}});
    }
    // Once, on the last Friday of the current month, and without groups.
    days.append({u"Cena aziendale"_s, u"Trattoria Milanese, Via Santa Marta 11, 20123 Milano MI"_s,
                 lastWeekday(thisMonth, 5), QTime(20, 0), QTime(23, 0), {}, u"Cena di fine mese con tutto il team."_s,
                 {{Luca, true}, {Giulia, true}}});
    return days;
}

// Accounts must be in Person order, since the answers name people by index. Each day yields its
// event, then one document per answer, then possibly a meeting point.
QList<Write> calendarWrites(const QString &companyId, const QList<DemoAccount> &accounts, const QStringList &groups,
                            const QDate &today)
{
    QList<Write> writes;
    const QList<CalendarDay> days = calendarDays(groups, today);
    for (const CalendarDay &day : days) {
        // Kept in a variable because the availability documents lie beneath this path and the
        // meeting point needs the id in it.
        const QString eventPath = newPath(u"events"_s);
        writes.append(Write::set(eventPath, {{u"companyId"_s, companyId},
                                             {u"title"_s, day.title},
                                             {u"location"_s, day.location},
                                             {u"start"_s, stamp(QDateTime(day.day, day.start))},
                                             {u"end"_s, stamp(QDateTime(day.day, day.end))},
                                             {u"groupIds"_s, texts(day.groupIds)},
                                             {u"employeeIds"_s, QVariantList()},
                                             {u"visibilityType"_s, u"restricted"_s},
                                             {u"description"_s, day.description},
                                             {u"hasCarProvider"_s, false}}));
        for (auto answer = day.answers.cbegin(); answer != day.answers.cend(); ++answer) {
            // The person's uid is the document id, so there is one answer per person and event.
            writes.append(Write::set(eventPath % u"/availability/"_s % accounts.at(answer.key()).uid,
                                     {{u"status"_s, answer.value() ? u"available"_s : u"unavailable"_s},
                                      {u"updatedAt"_s, FieldValue::serverTimestamp()}}));
        }
        // The training days meet at the head office; the dinner at a square nearby, found by
        // nobody's geocoder.
        const bool training = day.title.startsWith(u"Giornata di formazione");
        const bool dinner = day.title == u"Cena aziendale";
        // The training day of the current month and the dinner qualify, the next month's training
        // day does not; that makes two meeting points per load.
        if ((training && day.day.month() == today.month()) || dinner) {
            // Drops the collection name, so "events/abc" gives "abc".
            const QString eventId = eventPath.section(u'/', 1);
            // People meet 30 minutes before the start and leave 15 minutes before it: for training
            // at 9:00 that is 8:30 and 8:45. The dinner's coordinates are stored as empty values,
            // with just the address to go by.
            writes.append(Write::set(newPath(u"meeting_organizations"_s),
                                     {{u"companyId"_s, companyId},
                                      {u"eventId"_s, eventId},
                                      {u"eventName"_s, day.title},
                                      {u"meetingPointAddress"_s, training ? kHeadOffice.address : u"Piazza Cordusio, Milano"_s},
                                      {u"meetingPointLat"_s, training ? QVariant(kHeadOffice.point.latitude) : QVariant()},
                                      {u"meetingPointLng"_s, training ? QVariant(kHeadOffice.point.longitude) : QVariant()},
                                      {u"meetingTime"_s, stamp(QDateTime(day.day, day.start.addSecs(-30 * 60)))},
                                      {u"departureTime"_s, stamp(QDateTime(day.day, day.start.addSecs(-15 * 60)))},
                                      {u"groupIds"_s, texts(day.groupIds)},
                                      {u"createdAt"_s, FieldValue::serverTimestamp()},
                                      {u"updatedAt"_s, FieldValue::serverTimestamp()}}));
        }
    }
    return writes;
}


// Writes the complete set of flags, the defaults with the changes laid over them, so a company's
// entry lists just what differs. notifyUsers stands beside the flags map, not in it.
Write flagsWith(const QString &companyId, const QVariantMap &changes, bool notifyUsers)
{
    QVariantMap flags = CompanyRecords::defaultFeatureFlags();
    // An invalid value removes the key, as in documents written before it existed.
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        // False is a valid value and is stored as false; a QVariant() without a value is what
        // takes the key out.
        if (it.value().isValid())
            flags.insert(it.key(), it.value());
        else
            flags.remove(it.key());
    }
    return Write::set(u"feature_flags/"_s + companyId, {{u"flags"_s, flags},
                                                       {u"notifyUsers"_s, notifyUsers},
                                                       {u"updatedAt"_s, FieldValue::serverTimestamp()}});
}

// Other customers of the platform, so that the super administrator's company list has rows
// with different modules. Their staff have no accounts: nobody signs in there.
struct OtherCompany {
    QString name;
    QVariantMap flagChanges;
    bool notifyUsers;
    // First name and surname. The first entry becomes the company's administrator, the others
    // employees.
    QList<std::pair<QString, QString>> staff;
};

// The name of the studio entry must equal DemoStudio::kStudioName, because load recognises the
// studio's company by that comparison.
const QList<OtherCompany> &otherCompanies()
{
    static const QList<OtherCompany> companies{
        {u"Edilnova Costruzioni Srl"_s,
         // Set up before the field-sales module had its present name.
         {{u"rappresentanza"_s, QVariant()}, {u"sampleProducts"_s, true}, {u"fuelManagement"_s, true},
          {u"assignedArea"_s, true}},
         true,
         {{u"Paolo"_s, u"Rinaldi"_s}, {u"Sara"_s, u"Moretti"_s}, {u"Davide"_s, u"Colombo"_s}}},
        {u"Studio Verdi Consulenza"_s,
         {{u"studioModule"_s, true}, {u"studioLogs"_s, true}, {u"calendar"_s, false}, {u"meetingOrganization"_s, false}},
         // Its staff sign in: the demo's consultant studio (see DemoStudio).
         false,
         {}},
    };
    return companies;
}

// Makes a name usable in a mail address: "Anna Maria" becomes "annamaria". Accents and apostrophes
// are left as they are.
QString mailName(const QString &text)
{
    return text.toLower().remove(u' ');
}

// Returns the company, its flags, its default roles and one users document per staff member; with
// an empty staff list, just the first three.
QList<Write> otherCompanyWrites(const OtherCompany &other, const QString &companyId, const QDateTime &now)
{
    // The first word of the company name makes the domain, so "Edilnova Costruzioni Srl" gives
    // "edilnova.example".
    const QString domain = mailName(other.name.section(u' ', 0, 0)) % u".example"_s;
    QList<Write> writes{CompanyRecords::company(companyId, other.name), flagsWith(companyId, other.flagChanges, other.notifyUsers)};
    writes += CompanyRecords::defaultRoles(companyId);
    for (qsizetype index = 0; index < other.staff.size(); ++index) {
        const auto &[name, surname] = other.staff.at(index);
        const BuiltInRole role = index == 0 ? BuiltInRole::Admin : BuiltInRole::Employee;
        // The uid is simply a new document id, as no account is created for these people.
        const CompanyRecords::Person who{generateDocumentId(), mailName(name) % u'.' % mailName(surname) % u'@' % domain,
                                         name, surname, Timestamp::fromDateTime(now.addMonths(-12))};
        const CompanyRecords::Membership membership{companyId, other.name, CompanyRecords::roleName(role),
                                                    CompanyRecords::defaultRoleId(companyId, role),
                                                    CompanyRecords::defaultPermissions(role), {}};
        writes.append(Write::set(u"users/"_s + who.uid, CompanyRecords::userDocument(who, membership)));
    }
    return writes;
}

} // namespace

namespace {

// The demo's employees drive to their sites: they record their own refuellings and cards, so the
// fuel page shows its forms to them as well.
const QString kDriverPermission = u"fuel.manage"_s;

// Used for both the employee role document and the employees' own users documents, so that the two
// hold the same permissions. The check before appending avoids a duplicate should the defaults
// come to include the key.
QStringList demoPermissions(BuiltInRole role)
{
    QStringList permissions = CompanyRecords::defaultPermissions(role);
    if (role == BuiltInRole::Employee && !permissions.contains(kDriverPermission))
        permissions.append(kDriverPermission);
    return permissions;
}

// Takes the default roles and replaces the permissions of the employee role, which it recognises
// by its path; this works because the role id is derived from the company id. The other roles pass
// through unchanged.
QList<Write> demoRoles(const QString &companyId)
{
    QList<Write> roles = CompanyRecords::defaultRoles(companyId);
    const QString employeeRole = u"roles/"_s + CompanyRecords::defaultRoleId(companyId, BuiltInRole::Employee);
    for (Write &role : roles) {
        if (role.path == employeeRole)
            role.data.insert(u"permissions"_s, CompanyRecords::toList(demoPermissions(BuiltInRole::Employee)));
    }
    return roles;
}

} // namespace

DemoData::DemoData(ServerCore &server) : m_server(server) {}

// The second field of the result tells whether this call created the demo. The accounts are made
// directly on the server before the commit, so a failure in between leaves accounts without a
// company; the next load then finds no company and goes through createAccounts again.
DemoData::Result DemoData::load(const QDateTime &now)
{
    // Nothing of the main company is written on this path, and the accounts that accountsOf
    // returns have empty passwords.
    if (const std::optional<QString> existing = existingCompanyId())
        return {*existing, false, accountsOf(*existing) + DemoStudio(m_server).existingAccounts()};
    QList<DemoAccount> accounts = createAccounts();
    const QString companyId = generateDocumentId();
    QList<Write> writes = companyWrites(companyId, accounts, now);
    // Filled when the loop meets the studio's name; DemoStudio needs the id to attach its
    // documents to that company.
    QString studioCompanyId;
    for (const OtherCompany &other : otherCompanies()) {
        const QString otherId = generateDocumentId();
        if (other.name == DemoStudio::kStudioName)
            studioCompanyId = otherId;
        writes += otherCompanyWrites(other, otherId, now);
    }
    DemoStudio studio(m_server);
    const QList<DemoAccount> studioAccounts = studio.createAccounts();
    writes += studio.writes(studioAccounts, companyId, studioCompanyId, now);
    // The company document that existingCompanyId looks for is part of this list, so it does not
    // exist before the commit.
    m_server.documents().commit(Caller::server(), writes);
    // Runs after the commit, when the month's documents are stored. Qt shortens the day where
    // needed, so the 31st of March leads to the last day of February. The list of studio accounts
    // must not be empty.
    studio.exportMonth(studioAccounts.first(), companyId, now.date().addMonths(-1));
    return {companyId, true, accounts + studioAccounts};
}

std::optional<QString> DemoData::existingCompanyId() const
{
    QuerySpec query;
    query.collectionPath = u"companies"_s;
    query.filter = Filter::field(u"name"_s, FilterOp::Equal, kCompanyName);
    query.limit = 1;
    const QList<StoredDocument> found = m_server.documents().query(Caller::server(), query);
    if (found.isEmpty())
        return std::nullopt;
    return found.first().id();
}

// Rebuilds the account list from the users documents of the company. The password stays empty,
// since createAccounts is where a password is known.
QList<DemoAccount> DemoData::accountsOf(const QString &companyId) const
{
    QuerySpec query;
    query.collectionPath = u"users"_s;
    query.filter = Filter::field(u"companyId"_s, FilterOp::Equal, companyId);
    QList<DemoAccount> accounts;
    for (const StoredDocument &user : m_server.documents().query(Caller::server(), query)) {
        const QVariantMap &data = user.data;
        const QString fullName = data.value(u"name"_s).toString() % u' ' % data.value(u"surname"_s).toString();
        const QString email = data.value(u"email"_s).toString();
        const std::optional<AccountInfo> account = m_server.accounts().findByEmail(email);
        // The claim lives on the sign-in account, not in the users document; a user without an
        // account counts as an ordinary one.
        const bool superAdmin = account && account->customClaims.value(u"isSuperAdmin"_s).toBool();
        accounts.append({email, QString(), data.value(u"role"_s).toString(), user.id(), fullName.trimmed(), superAdmin});
    }
    // The administrator first, as on the first load.
    std::stable_sort(accounts.begin(), accounts.end(), [](const DemoAccount &a, const DemoAccount &b) {
        // Compares truth values: an administrator sorts before anyone else, and two people of the
        // same kind compare as equal, so the stable sort keeps their order. Everyone with the
        // admin role comes first, including the support person, so this list must not be indexed
        // with Person.
        return (a.role == u"admin") > (b.role == u"admin");
    });
    return accounts;
}

// An account left by an earlier load that failed half-way is taken over with a new password,
// so that loading again always ends with a usable demo.
QList<DemoAccount> DemoData::createAccounts()
{
    AccountService &accounts = m_server.accounts();
    QList<DemoAccount> created;
    for (const DemoPerson &person : staff()) {
        const QString fullName = person.name % u' ' % person.surname;
        // The role is the one held in the company, also for the super administrator, whose wider
        // rights come from the claims set below. The uid is filled in once the account is known.
        DemoAccount account{person.email, PasswordInput::generate(), CompanyRecords::roleName(person.role), {},
                            fullName, person.superAdmin};
        // Looking up the address first avoids creating a second account for it; a found account
        // keeps its uid and gets the password that is returned to the caller.
        if (const std::optional<AccountInfo> existing = accounts.findByEmail(person.email)) {
            accounts.setPassword(existing->uid, account.password);
            account.uid = existing->uid;
        } else {
            account.uid = accounts.createAccount(person.email, account.password, fullName).uid;
        }
        // Done for new and taken-over accounts alike.
        if (person.superAdmin)
            // The role claim is what the drawer asks; the flag is what the rules and the flag page ask.
            accounts.setCustomClaims(account.uid, {{u"isSuperAdmin"_s, true}, {u"role"_s, u"super_admin"_s}});
        created.append(account);
    }
    return created;
}

// Collects the main company's documents and leaves the commit to load. The accounts must be those
// from createAccounts, in the same order, because people are matched to them by index.
QList<Write> DemoData::companyWrites(const QString &companyId, const QList<DemoAccount> &accounts,
                                     const QDateTime &now) const
{
    const QVariantMap details{{u"address"_s, kHeadOffice.address},
                              {u"phone"_s, u"+39 02 8734 5120"_s},
                              {u"email"_s, u"info@demoservizi.example"_s},
                              {u"website"_s, u"https://www.demoservizi.example"_s},
                              {u"description"_s, u"Manutenzione e installazione di impianti termici e idraulici "
                                                 u"a Milano e provincia."_s},
                              {u"certificates"_s, certificateCatalogue()}};
    // The company may give the program its own colours and logo.
    QList<Write> writes{CompanyRecords::company(companyId, kCompanyName, details),
                        flagsWith(companyId, {{u"appCustomization"_s, true}, {u"fuelManagement"_s, true},
                                               {u"mapSelection"_s, true}, {u"assignedArea"_s, true},
                                               {u"rappresentanza"_s, true}, {u"importContacts"_s, true},
                                               // Its administrator sees and changes the studio's link on the hub.
                                               {u"studioModule"_s, true}},
                                  false)};
    writes += demoRoles(companyId);

    // The ids are generated up front because the groups, the users' memberships and the events all
    // refer to them.
    const QString maintenance = generateDocumentId();
    const QString installations = generateDocumentId();
    writes.append(Write::set(u"groups/"_s + maintenance,
                             {{u"companyId"_s, companyId}, {u"name"_s, u"Squadra Manutenzione"_s}}));
    writes.append(Write::set(u"groups/"_s + installations,
                             {{u"companyId"_s, companyId}, {u"name"_s, u"Squadra Installazioni"_s}}));
    // One entry per person in Person order: Luca is in maintenance, Giulia in both groups, Admin
    // and Support in none. A new member of staff needs an entry here, or at() in the loop below
    // goes out of range.
    const QList<QStringList> groupsOf{{}, {maintenance}, {maintenance, installations}, {}};

    for (int index = 0; index < staff().size(); ++index) {
        const DemoPerson &person = staff().at(index);
        const CompanyRecords::Person who{accounts.at(index).uid, person.email, person.name, person.surname,
                                         Timestamp::fromDateTime(now.addMonths(-person.monthsEmployed))};
        const CompanyRecords::Membership membership{companyId,
                                                    kCompanyName,
                                                    CompanyRecords::roleName(person.role),
                                                    CompanyRecords::defaultRoleId(companyId, person.role),
                                                    demoPermissions(person.role),
                                                    groupsOf.at(index)};
        writes.append(Write::set(u"users/"_s + who.uid, CompanyRecords::userDocument(who, membership, person.profile)));
    }

    writes.append(Write::set(newPath(u"locations"_s), {{u"companyId"_s, companyId},
                                                       {u"name"_s, kHeadOfficeName},
                                                       {u"address"_s, kHeadOffice.address},
                                                       {u"lat"_s, kHeadOffice.point.latitude},
                                                       {u"lng"_s, kHeadOffice.point.longitude}}));

    const QString luca = accounts.at(Luca).uid;
    const QString giulia = accounts.at(Giulia).uid;
    // These take the place of the generated events of the current week. They are addressed to
    // groups, to single employees or to both, and Luca brings the car to the maintenance visit.
    const QList<EventPlan> events{
        {u"Riunione settimanale"_s, kHeadOfficeName, 1, QTime(8, 30), QTime(9, 30), {maintenance, installations},
         {}, u"Pianificazione degli interventi della settimana."_s, {}},
        {u"Manutenzione impianto Condominio Aurora"_s, customerSites().at(0).address, 2, QTime(14, 0),
         QTime(17, 30), {maintenance}, {}, u"Controllo annuale della centrale termica."_s, {luca}},
        {u"Installazione caldaia - Famiglia Colombo"_s, customerSites().at(1).address, 4, QTime(9, 0),
         QTime(13, 0), {installations}, {giulia}, u"Portare il kit di scarico fumi."_s, {}},
        {u"Corso sicurezza sul lavoro"_s, kHeadOfficeName, 5, QTime(15, 0), QTime(16, 30), {}, {luca, giulia},
         u"Aggiornamento obbligatorio, sala riunioni al primo piano."_s, {}},
    };
    // Goes back to Monday: a Thursday, day 4, goes back three days and a Sunday, day 7, goes back
    // six, so the week runs from Monday to Sunday.
    const QDate monday = now.date().addDays(1 - now.date().dayOfWeek());
    for (const EventPlan &event : events)
        writes.append(Write::set(newPath(u"events"_s), eventDocument(companyId, monday, event)));
    writes += calendarWrites(companyId, accounts, {maintenance, installations}, now.date());

    // The date on the company's clock, not the machine's: at 23:30 UTC it is already 00:30 of the
    // next day there. The sessions are planned up to the day before this date, on the same clock
    // that sessionBoundary uses.
    const QDate companyToday =
        now.toUTC().addSecs(60 * CompanyRecords::kTimezoneOffsetMinutes).date();
    for (const SessionPlan &plan : sessionPlans(accounts, companyToday))
        writes.append(Write::set(newPath(u"workSessions"_s), sessionDocument(companyId, plan)));
    writes += DemoFuel::writes(m_server, companyId,
                               {{accounts.at(Admin).uid, 1}, {luca, 0}, {giulia, 0}, {luca, 2}}, now);
    writes += DemoTerritory::writes(companyId, {luca, accounts.at(Luca).fullName, accounts.at(Admin).uid,
                                                accounts.at(Admin).email},
                                    now);
    writes += DemoSales::writes(companyId, now);
    return writes;
}

} // namespace tarvio
