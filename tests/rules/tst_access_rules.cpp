/*
 * Checks who may read, query, write, upload and remove what in a document store shared by several
 * companies and studios. A table of rows names a caller, an operation, a path and its data with
 * the expected verdict; a row is judged either by calling the rules directly or by running the
 * operation through the engine with the rules installed. Both roads work on a temporary database
 * seeded under the server's identity, which rows that write nothing hand on to the next. The other
 * tests cover what one row cannot show: commits of several writes, stock that must agree with its
 * ledger, and how often the caller's profile is read.
 */
#include "support/document_values.h"
#include "protocol/backend_error.h"
#include "protocol/caller.h"
#include "protocol/field_value.h"
#include "protocol/query_spec.h"
#include "protocol/timestamp.h"
#include "protocol/write.h"
#include "server/rules/access_rules.h"
#include "server/engine/document_engine.h"
#include "protocol/studio_access.h"
#include "server/file_store.h"
#include "server/rules/invitations.h"

#include <QTemporaryDir>
#include <QtTest>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// Create and Set build the same write and differ only in the row's label: whether a document is
// already there is found out from the database. Query joins its conditions with AND, QueryAny with
// OR.
enum class Op { Get, Query, QueryAny, Create, Set, Update, Delete, Upload, RemoveFile };
// Direct asks the rules for a verdict and changes nothing; Engine carries the operation out and
// also compares the stored document afterwards.
enum class Route { Direct, Engine };

constexpr bool Allowed = true;
constexpr bool Denied = false;

// Gives the word for an operation in a row's tag. The switch has no default, so a compiler can
// warn when an enumerator is added and left out here.
QString opName(Op op)
{
    switch (op) {
    case Op::Get: return u"get"_s;
    case Op::Query: return u"query"_s;
    case Op::QueryAny: return u"query-or"_s;
    case Op::Create: return u"create"_s;
    case Op::Set: return u"set"_s;
    case Op::Update: return u"update"_s;
    case Op::Delete: return u"delete"_s;
    case Op::Upload: return u"upload"_s;
    case Op::RemoveFile: return u"remove-file"_s;
    }
    return {};
}

// Guards the engine route, which can commit documents but has no branch for files: an Upload or
// RemoveFile row marked Engine fails on this check instead of being committed as a document.
bool isDocumentWrite(Op op)
{
    return op == Op::Create || op == Op::Set || op == Op::Update || op == Op::Delete;
}

// A fixed instant that stands for a time chosen by the client. Rows use it where a plain timestamp
// must be told apart from the server-time sentinel, which the engine resolves at the commit.
QVariant stamp()
{
    return QVariant::fromValue(Timestamp::fromMicros(1'717'000'000'000'000));
}

// An instant `days` before now, by the clock the rules judge deadlines with.
QVariant daysAgo(int days)
{
    // A negative count gives a future instant: daysAgo(-3) lies three days ahead and keeps an
    // invitation open, while daysAgo(1) makes one that expired yesterday. The LL suffix makes the
    // product 64 bits wide; ten days are already 864,000,000,000 microseconds.
    return QVariant::fromValue(Timestamp::fromMicros(Timestamp::now().micros() - days * 86'400'000'000LL));
}

using test::doc;
using test::list;

// An invitation's document id is derived from its token, so the seed uses the same function as the
// server code instead of writing the id out by hand. A change in the derivation then moves the
// seeded documents with it.
QString invitePath(const QString &token)
{
    return u"invites/"_s + invitations::inviteDocumentId(token);
}

// Two companies with their staff, roles and records; users/root has no company at all.
QList<std::pair<QString, QVariantMap>> seedDocuments()
{
    // The seed is built so that a row can isolate one reason for its verdict. Users named sneaky
    // belong to company A but point to a role of company B, fakeSuperA has a super role only in
    // its document, and claimAdminA is a plain employee there. Ages are computed at each call, so
    // a session started "yesterday" is a day old whenever the tests run. Changing a value here can
    // turn rows far below: productA's stock of 5, for one, is the base of the whole stock table.
    return {
        {u"companies/A"_s, doc({{u"name"_s, u"Alfa Srl"_s}})},
        {u"companies/B"_s, doc({{u"name"_s, u"Beta Spa"_s}})},
        {u"companies/A/fuel_cards/card1"_s, doc({{u"number"_s, u"1111"_s}})},
        {u"companies/B/fuel_cards/card2"_s, doc({{u"number"_s, u"2222"_s}})},
        {u"companies/A/fuel_entries/e1"_s, doc({{u"liters"_s, 30.0}, {u"createdBy"_s, u"employeeA"_s}})},
        {u"roles/fuel"_s, doc({{u"companyId"_s, u"A"_s}, {u"permissions"_s, list({u"fuel.manage"_s})}})},
        {u"roles/foreignFuel"_s, doc({{u"companyId"_s, u"B"_s}, {u"permissions"_s, list({u"fuel.manage"_s})}})},
        {u"users/fuelA"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u"employee"_s}, {u"roleId"_s, u"fuel"_s}})},
        {u"users/keyFuelA"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u"employee"_s},
                                   {u"permissions"_s, list({u"fuel.manage"_s})}})},
        {u"users/sneakyFuelA"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u"employee"_s}, {u"roleId"_s, u"foreignFuel"_s}})},
        {u"roles/manager"_s, doc({{u"companyId"_s, u"A"_s}, {u"permissions"_s, list({u"settings.manage"_s})}})},
        {u"roles/editor"_s, doc({{u"companyId"_s, u"A"_s}, {u"permissions"_s, list({u"company_details.manage"_s})}})},
        {u"roles/basic"_s, doc({{u"companyId"_s, u"A"_s}, {u"permissions"_s, list({u"clients.view"_s})}})},
        {u"roles/places"_s, doc({{u"companyId"_s, u"A"_s}, {u"permissions"_s, list({u"groups_locations.manage"_s})}})},
        {u"roles/foreignPlaces"_s, doc({{u"companyId"_s, u"B"_s}, {u"permissions"_s, list({u"groups_locations.manage"_s})}})},
        {u"users/placesA"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u"employee"_s}, {u"roleId"_s, u"places"_s}})},
        {u"users/keyPlacesA"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u"employee"_s},
                                     {u"permissions"_s, list({u"groups_locations.manage"_s})}})},
        {u"users/sneakyPlacesA"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u"employee"_s}, {u"roleId"_s, u"foreignPlaces"_s}})},
        {u"users/placesB"_s, doc({{u"companyId"_s, u"B"_s}, {u"role"_s, u"employee"_s}, {u"roleId"_s, u"foreignPlaces"_s}})},
        {u"groups/groupB"_s, doc({{u"companyId"_s, u"B"_s}, {u"name"_s, u"Squadra sud"_s}})},
        {u"locations/locA"_s, doc({{u"companyId"_s, u"A"_s}, {u"name"_s, u"Sede"_s}, {u"address"_s, u"Via Roma 1"_s}})},
        {u"locations/locB"_s, doc({{u"companyId"_s, u"B"_s}, {u"name"_s, u"Deposito"_s}})},
        {u"roles/foreign"_s, doc({{u"companyId"_s, u"B"_s}, {u"permissions"_s, list({u"settings.manage"_s})}})},
        {u"users/adminA"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u" Amministratore "_s}})},
        {u"users/roleAdminA"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u"employee"_s}, {u"roleId"_s, u"manager"_s}})},
        {u"users/detailsKeyA"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u"employee"_s},
                                      {u"permissions"_s, list({u"company_details.manage"_s})}})},
        {u"users/editorA"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u"employee"_s}, {u"roleId"_s, u"editor"_s}})},
        {u"users/employeeA"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u"employee"_s}, {u"roleId"_s, u"basic"_s},
                                    {u"displayName"_s, u"Anna"_s}, {u"groups"_s, list({u"g1"_s})},
                                    {u"approvedDeviceId"_s, u"device-old"_s}})},
        {u"users/newcomerA"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u"employee"_s}})},
        {u"users/sneakyA"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u"employee"_s}, {u"roleId"_s, u"foreign"_s}})},
        {u"users/claimAdminA"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u"employee"_s}})},
        {u"users/fakeSuperA"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u"super_admin"_s}})},
        {u"users/employeeB"_s, doc({{u"companyId"_s, u"B"_s}, {u"role"_s, u"employee"_s}})},
        {u"users/staffA"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u"employee"_s},
                                 {u"permissions"_s, list({u"employees.manage"_s})}})},
        // Areas of employeeA: recent, assigned over a year ago, and one that never got its time.
        {u"assignedAreas/areaA"_s, doc({{u"companyId"_s, u"A"_s}, {u"employeeId"_s, u"employeeA"_s},
                                        {u"createdAt"_s, daysAgo(10)}, {u"streets"_s, list({u"Via Roma"_s})}})},
        {u"assignedAreas/areaOld"_s, doc({{u"companyId"_s, u"A"_s}, {u"employeeId"_s, u"employeeA"_s},
                                          {u"createdAt"_s, daysAgo(400)}})},
        {u"assignedAreas/areaUndated"_s, doc({{u"companyId"_s, u"A"_s}, {u"employeeId"_s, u"employeeA"_s}})},
        {u"assignedAreas/areaCivics"_s, doc({{u"companyId"_s, u"A"_s}, {u"employeeId"_s, u"employeeA"_s},
                                             {u"createdAt"_s, daysAgo(5)}, {u"streets"_s, list({u"Corso Po"_s})},
                                             {u"streetDetails"_s, QVariantList{doc({{u"name"_s, u"Corso Po"_s},
                                                                                    {u"civics"_s, list({u"12B"_s, u"14"_s})}})}}})},
        {u"users/root"_s, doc({{u"displayName"_s, u"Gestore"_s}})},
        {u"users/employeeA/deviceRequests/device-new"_s, doc({{u"status"_s, u"approved"_s}})},
        {u"users/employeeA/deviceRequests/device-wait"_s, doc({{u"status"_s, u"pending"_s}})},
        {u"feature_flags/A"_s, doc({{u"tours"_s, true}})},
        {u"feature_flags/B"_s, doc({{u"tours"_s, false}})},
        {u"workSessions/wsA1"_s, doc({{u"companyId"_s, u"A"_s}, {u"userId"_s, u"employeeA"_s}, {u"status"_s, u"active"_s},
                                     {u"startTimestampUtc"_s, daysAgo(1)}})},
        {u"workSessions/wsA2"_s, doc({{u"companyId"_s, u"A"_s}, {u"userId"_s, u"newcomerA"_s}})},
        // Completed: yesterday, months ago, and a month ago with the car used yesterday.
        {u"workSessions/wsDone"_s, doc({{u"companyId"_s, u"A"_s}, {u"userId"_s, u"employeeA"_s}, {u"status"_s, u"completed"_s},
                                       {u"startTimestampUtc"_s, daysAgo(1)}, {u"endTimestampUtc"_s, daysAgo(1)},
                                       {u"carUsed"_s, false}, {u"carUsedAt"_s, QVariant()}})},
        {u"workSessions/wsOld"_s, doc({{u"companyId"_s, u"A"_s}, {u"userId"_s, u"employeeA"_s}, {u"status"_s, u"completed"_s},
                                      {u"startTimestampUtc"_s, daysAgo(90)}, {u"carUsed"_s, true}})},
        {u"workSessions/wsCar"_s, doc({{u"companyId"_s, u"A"_s}, {u"userId"_s, u"employeeA"_s}, {u"status"_s, u"completed"_s},
                                      {u"startTimestamp"_s, daysAgo(30)}, {u"carUsed"_s, true}, {u"carUsedAt"_s, daysAgo(1)}})},
        {u"workSessions/wsB1"_s, doc({{u"companyId"_s, u"B"_s}, {u"userId"_s, u"employeeB"_s}})},
        {u"geofenceAlerts/alertA"_s, doc({{u"companyId"_s, u"A"_s}, {u"userId"_s, u"employeeA"_s}})},
        {u"events/eventA"_s, doc({{u"companyId"_s, u"A"_s}, {u"title"_s, u"Riunione"_s}})},
        {u"events/eventB"_s, doc({{u"companyId"_s, u"B"_s}, {u"title"_s, u"Fiera"_s}})},
        {u"events/eventA/availability/employeeA"_s, doc({{u"status"_s, u"available"_s}})},
        {u"meeting_organizations/meetingA"_s, doc({{u"companyId"_s, u"A"_s}, {u"eventId"_s, u"eventA"_s}})},
        {u"meeting_organizations/meetingB"_s, doc({{u"companyId"_s, u"B"_s}, {u"eventId"_s, u"eventB"_s}})},
        {u"roles/planner"_s, doc({{u"companyId"_s, u"A"_s}, {u"permissions"_s, list({u"calendar.manage"_s})}})},
        {u"roles/foreignPlanner"_s, doc({{u"companyId"_s, u"B"_s}, {u"permissions"_s, list({u"calendar.manage"_s})}})},
        {u"users/plannerA"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u"employee"_s}, {u"roleId"_s, u"planner"_s}})},
        {u"users/sneakyPlannerA"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u"employee"_s}, {u"roleId"_s, u"foreignPlanner"_s}})},
        {u"users/meetingsA"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u"employee"_s},
                                    {u"permissions"_s, list({u"meeting_organization.manage"_s})}})},
        {u"groups/groupA"_s, doc({{u"companyId"_s, u"A"_s}, {u"name"_s, u"Squadra nord"_s}})},
        {u"clients/clientA"_s, doc({{u"companyId"_s, u"A"_s}, {u"name"_s, u"Bar Roma"_s}})},
        {u"clients/clientB"_s, doc({{u"companyId"_s, u"B"_s}, {u"name"_s, u"Bar Milano"_s}})},
        {u"sample_products/productA"_s, doc({{u"companyId"_s, u"A"_s}, {u"name"_s, u"Crema"_s}, {u"quantity"_s, qint64(5)}})},
        {u"sample_products/productB"_s, doc({{u"companyId"_s, u"B"_s}, {u"name"_s, u"Siero"_s}, {u"quantity"_s, qint64(5)}})},
        {u"warehouse_entries/entryA"_s, doc({{u"companyId"_s, u"A"_s}, {u"productId"_s, u"productA"_s},
                                             {u"quantity"_s, qint64(5)}, {u"type"_s, qint64(0)}})},
        {u"studios/S1"_s, doc({{u"name"_s, u"Studio Uno"_s}})},
        {u"studios/S1/projects/p1"_s, doc({{u"name"_s, u"Progetto"_s}})},
        {u"studios/S2"_s, doc({{u"name"_s, u"Studio Due"_s}})},
        {u"studios/S1/members/studioUser"_s, doc({{u"role"_s, u"collaborator"_s}})},
        {u"studios/S1/members/ownerS1"_s, doc({{u"role"_s, u" Owner "_s}})},
        {u"studios/S1/members/mail@studio.example"_s, doc({{u"role"_s, u"collaborator"_s}})},
        {u"studios/S2/members/ownerS2"_s, doc({{u"role"_s, u"owner"_s}})},
        {u"studios/S1/mappings/A"_s, doc({{u"mapping"_s, doc({{u"ORD"_s, u"01"_s}})}})},
        {u"studios/S1/exportLogs/log1"_s, doc({{u"companyId"_s, u"A"_s}, {u"period"_s, u"2025-03"_s}})},
        {u"studios/S1/companyLinks/A"_s, doc({{u"companyId"_s, u"A"_s}, {u"active"_s, true}})},
        {u"companies/A/studioLinks/S1"_s, doc({{u"studioId"_s, u"S1"_s}})},
        {u"exportTemplates/global"_s, doc({{u"name"_s, u"Zucchetti"_s}, {u"studioId"_s, QVariant::fromValue(nullptr)}})},
        {u"exportTemplates/tplS1"_s, doc({{u"name"_s, u"Nostro"_s}, {u"studioId"_s, u"S1"_s}})},
        {u"exportTemplates/tplS2"_s, doc({{u"name"_s, u"Altrui"_s}, {u"studioId"_s, u"S2"_s}})},
        {u"__accounts__/employeeA"_s, doc({{u"passwordHash"_s, u"hash"_s}})},
        {u"__accounts__/nobody"_s, doc({{u"passwordHash"_s, u"hash"_s}})},
        {invitePath(u"invito-a"_s), doc({{u"companyId"_s, u"A"_s}, {u"kind"_s, u"single"_s}, {u"expiresAt"_s, daysAgo(-3)}})},
        {invitePath(u"invito-scaduto"_s), doc({{u"companyId"_s, u"A"_s}, {u"kind"_s, u"single"_s}, {u"expiresAt"_s, daysAgo(1)}})},
    };
}

// Callers by the name the table uses. Claims stand for what a verified token carries.
Caller callerNamed(const QString &name)
{
    // A name that needs claims, an e-mail address or a uid different from itself has its own case;
    // the rest fall through to the last line.
    if (name == u"anonymous")
        return Caller::anonymous();
    if (name == u"server")
        return Caller::server();
    // users/claimAdminA says plain employee, so the administrator's rights in its rows can come
    // only from this claim.
    if (name == u"claimAdminA")
        return Caller::user(name, {}, {{u"isAdmin"_s, true}});
    // users/root holds no company and no role, so the super administrator's rights rest on the
    // claim alone.
    if (name == u"root")
        return Caller::user(name, {}, {{u"isSuperAdmin"_s, true}});
    // The odd capitals and the blanks around the word are deliberate: the role claim is expected
    // to count after trimming and without regard to case. No users document is seeded under this
    // uid.
    if (name == u"rootByRole")
        return Caller::user(name, {}, {{u"role"_s, u" SuperAdmin "_s}});
    // The flag is the text "true", not a boolean, on top of an ordinary employee's uid. The row
    // that uses it expects no super rights from it.
    if (name == u"textFlag")
        return Caller::user(u"employeeA"_s, {}, {{u"isSuperAdmin"_s, u"true"_s}});
    // The uid is studioUser, whose member document in studio S1 says collaborator; the name in the
    // table only tells which studio the token claims.
    if (name == u"studioS1")
        return Caller::user(u"studioUser"_s, {}, {{u"studioId"_s, u"S1"_s}});
    // Owners of the two studios, a member who was removed (claim, no member document), one
    // added by e-mail address, and a collaborator whose token says "owner".
    if (name == u"ownerS1" || name == u"ownerS2")
        return Caller::user(name, {}, {{u"studioId"_s, name.right(2)}});
    // No member document exists under exMember, so the studio and owner claims are all this caller
    // has, and the rows expect them to open nothing.
    if (name == u"exS1")
        return Caller::user(u"exMember"_s, {}, {{u"studioId"_s, u"S1"_s}, {u"studioRole"_s, u"owner"_s}});
    // The uid mailUser has no member document either; the one to be found is named by the e-mail
    // address in the studioMemberId claim.
    if (name == u"mailS1")
        return Caller::user(u"mailUser"_s, u"mail@studio.example"_s,
                            {{u"studioId"_s, u"S1"_s}, {u"studioMemberId"_s, u"mail@studio.example"_s}});
    // The same uid as studioS1, whose stored role is collaborator. Only the token says owner,
    // which separates the two sources in the rows about the team.
    if (name == u"claimOwnerS1")
        return Caller::user(u"studioUser"_s, {}, {{u"studioId"_s, u"S1"_s}, {u"studioRole"_s, u"owner"_s}});
    // The uid nobody has a seeded account but no users document, so this is a signed-in person
    // without a company, as a newcomer is before registering.
    if (name == u"stranger")
        return Caller::user(u"nobody"_s);
    // The same person as staffA, now with an address in the token. The pair shows that the
    // recorded author's address must follow the token: null without one, equal to it with one.
    if (name == u"staffMailA")
        return Caller::user(u"staffA"_s, u"staff@a.example"_s);
    // The table's name is the uid itself and the token carries no claims, so whatever the caller
    // may do comes from the seeded users document, if there is one.
    return Caller::user(name);
}

// The filter a table row describes: one condition per key, "in" for a list value, and the key
// "__name__" for the document id; joined by AND, or by OR for Op::QueryAny.
QuerySpec querySpec(Op op, const QString &collection, const QVariantMap &conditions)
{
    // Conditions arrive in a map, so a field can have only one condition and the filters come out
    // in key order. For example {companyId: [A, B]} becomes one filter, companyId in [A, B].
    QList<Filter> filters;
    for (auto it = conditions.begin(); it != conditions.end(); ++it) {
        const FieldPath field = it.key() == u"__name__" ? FieldPath::documentId()
                                                         : FieldPath::fromDotted(it.key());
        const bool isList = it.value().typeId() == QMetaType::QVariantList;
        filters.append(Filter::field(field, isList ? FilterOp::In : FilterOp::Equal, it.value()));
    }
    QuerySpec spec;
    spec.collectionPath = collection;
    // Without conditions the filter stays unset rather than becoming an empty AND. Rows with no
    // data rely on this to describe a query for the whole collection.
    if (!filters.isEmpty())
        spec.filter = op == Op::QueryAny ? Filter::orOf(filters) : Filter::andOf(filters);
    return spec;
}

// Predicts the document a write leaves, without running it. The direct route hands the result to
// the rules as the state to judge; the engine route compares it with what was stored. Update rows
// must use plain field names: this works on the literal keys, while writeFor reads them as dotted
// paths.
std::optional<QVariantMap> dataAfter(Op op, const std::optional<StoredDocument> &before,
                                     const QVariantMap &data)
{
    // No value stands for "no document afterwards", which the engine route compares with the
    // outcome of a deletion.
    if (op == Op::Delete)
        return std::nullopt;
    // Create and Set replace the document, so the fields given are all that is left and nothing of
    // the earlier state is carried over.
    if (op != Op::Update)
        return data;
    // An update of a document that is not there is predicted from an empty map, so the rules still
    // get a state to judge and can refuse it.
    QVariantMap after = before ? before->data : QVariantMap();
    for (auto it = data.begin(); it != data.end(); ++it) {
        // Only the delete sentinel is acted on here. A server-time sentinel stays in the map as it
        // is: the rules must see that the server's time was asked for, and the engine route puts
        // the real time in later.
        const FieldValue *sentinel = FieldValue::get(it.value());
        if (sentinel && sentinel->kind() == FieldValue::Kind::Delete)
            after.remove(it.key());
        else
            after.insert(it.key(), it.value());
    }
    return after;
}

// Builds the engine's write for a row. Both routes use it, so a row moved from Direct to Engine
// tests the same write.
Write writeFor(Op op, const QString &path, const QVariantMap &data)
{
    switch (op) {
    case Op::Update: {
        QList<std::pair<FieldPath, QVariant>> fields;
        for (auto it = data.begin(); it != data.end(); ++it)
            fields.append({FieldPath::fromDotted(it.key()), it.value()});
        return Write::update(path, fields);
    }
    case Op::Delete:
        return Write::remove(path);
    // Create and Set land here. File operations do not reach it: decideDirectly handles them in
    // earlier cases and decideThroughEngine stops at isDocumentWrite.
    default:
        return Write::set(path, data);
    }
}

// Gives a short form of a value for a row's tag, not for comparing. A map has no string form and
// shows as nothing, so rows that differ only inside a map get equal tags, which addRow then
// numbers.
QString describe(const QVariant &value)
{
    // Every kind of sentinel reads the same here, a request for the server's time as well as a
    // deletion.
    if (FieldValue::isSentinel(value))
        return u"<cancella>"_s;
    if (value.typeId() == QMetaType::QVariantList)
        return u'[' + value.toStringList().join(u',') + u']';
    // Times computed from the clock would give a row another name on each run, so the instant
    // itself is left out of the tag.
    if (value.typeId() == qMetaTypeId<Timestamp>())
        return u"<ora>"_s;
    return value.toString();
}

// Turns a refusal into a value, so that a test can look at its code and message. An empty result
// means the action finished. Only BackendError is caught; another exception passes through and
// fails the test.
template<typename Action>
std::optional<BackendError> failureOf(Action action)
{
    try {
        action();
    } catch (const BackendError &error) {
        return error;
    }
    return std::nullopt;
}

// A seeded database with the rules that judge it. The order of the members matters: the engine
// opens a file in dir and the rules are built on the engine, so they are constructed in this order
// and destroyed in the reverse one.
struct Fixture {
    QTemporaryDir dir;
    DocumentEngine engine{DocumentEngine::Options{dir.filePath(u"documents.sqlite"_s)}};
    AccessRules rules{engine};

    Fixture()
    {
        // All seeds go in as one commit by the server, before an access policy is installed. Tests
        // that want the engine to judge callers install the rules themselves with setAccessPolicy.
        QList<Write> writes;
        for (const auto &[path, data] : seedDocuments())
            writes.append(Write::set(path, data));
        engine.commit(Caller::server(), writes);
    }
};

} // namespace

// QtTest carries table columns as meta types, so these types need declaring before addColumn and
// QFETCH use them. The macro specialises a Qt template and has to stand outside the namespaces.
Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(Route)

class TestAccessRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls init and cleanup around each row of a table, not just around each test
    // function. That is why the database can be kept or dropped from row to row.
    void init();
    void cleanup();

    // QtTest finds a table by its name: the slot ending in _data runs first and fills the rows for
    // the slot without the ending.
    void decides_data();
    void decides();
    void refusedWriteLeavesWholeCommitUndone();
    void studioKeepsItsOwnerAndLinksRealStudios();
    void oneActiveSessionPerUser();
    void commitIsJudgedWriteByWrite();
    void stockMovesWithItsLedgerEntry_data();
    void stockMovesWithItsLedgerEntry();
    void callersProfileIsReadOncePerRequest_data();
    void callersProfileIsReadOncePerRequest();

private:
    // Both helpers report a refusal by letting BackendError escape and an approval by returning;
    // decides turns that into a verdict.
    void decideDirectly(const Caller &caller, Op op, const QString &path, const QVariantMap &data);
    void decideThroughEngine(const Caller &caller, Op op, const QString &path,
                             const QVariantMap &data);

    // Null until the first init and after each cleanup that dropped the database.
    std::unique_ptr<Fixture> m_fixture;
    // Set by decides for a row on the direct route; cleanup reads it and puts it back to false.
    bool m_wroteNothing = false;
};

// A decision made directly by the rules writes nothing, so the rows of `decides` that take that
// road share one seeded database; every other row and test starts from a fresh one.
void TestAccessRules::init()
{
    // Builds a database only when the last cleanup dropped it; a chain of direct rows pays for the
    // seeding once.
    if (!m_fixture)
        m_fixture = std::make_unique<Fixture>();
    QVERIFY(m_fixture->dir.isValid());
}

void TestAccessRules::cleanup()
{
    // The exchange also resets the flag, so the next test must claim anew that it wrote nothing. A
    // test that says nothing gets its database dropped, so what it wrote cannot reach the next
    // one.
    if (!std::exchange(m_wroteNothing, false))
        m_fixture.reset();
}

namespace {

// Tags given so far in the decision table, kept so that addRow can number repeats.
QSet<QString> usedTags;

// Adds a row whose tag is made from its content, so a failure names the case by itself. An update
// of a name reads: employeeA update users/employeeA {name=Anna B.}. Routes other than Engine are
// not marked.
void addRow(const char *caller, Op op, const QString &path, const QVariantMap &data, bool allowed,
            Route route = Route::Direct)
{
    QStringList shown;
    for (auto it = data.begin(); it != data.end(); ++it)
        shown.append(it.key() % u'=' % describe(it.value()));
    QString tag = QString::fromLatin1(caller) % u' ' % opName(op) % u' ' % path;
    if (!shown.isEmpty())
        tag += u" {" % shown.join(u", ") % u'}';
    // The same case is often run on both routes; the suffix keeps the two names apart.
    if (route == Route::Engine)
        tag += u" (motore)"_s;
    const QString base = tag;
    // Counting starts at 2, so the first row keeps the plain tag and a repeat ends in #2. Repeats
    // do occur: a new session whose startTimestamp asks for the server's time and one whose
    // startTimestamp is a deletion both show the same text for that field.
    for (int n = 2; usedTags.contains(tag); ++n)
        tag = base % u" #" % QString::number(n);
    usedTags.insert(tag);
    QTest::newRow(qPrintable(tag)) << QString::fromLatin1(caller) << op << path << data << allowed
                                   << route;
}

} // namespace

void TestAccessRules::decides_data()
{
    // The columns must be added in the order and with the types in which addRow streams its
    // values.
    QTest::addColumn<QString>("caller");
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<Route>("route");

    const QVariant remove = FieldValue::deleteField();
    // Stands for no data: a read, a deletion, a query without conditions, or an upload with the
    // default size and type.
    const QVariantMap none;
    // Used both as the content of a new document and as the condition of a query, since the two
    // have the same shape in a row.
    const auto company = [](const QString &id) { return doc({{u"companyId"_s, id}}); };
    // Taken from the file store itself, so the rows on either side of the limit follow when the
    // limit is changed.
    const qint64 maxBytes = FileStore::kMaxFileBytes;
    // The set outlives one call of this function; without clearing, a second run would number rows
    // that are the first of their name.
    usedTags.clear();

    // Server, anonymous and internal collections; unknown collections are closed.
    addRow("server", Op::Get, u"__accounts__/employeeA"_s, none, Allowed);
    // The server may write even to a collection that no rule opens; the same path is refused to
    // the super administrator at the end of this group.
    addRow("server", Op::Create, u"unknown/x"_s, none, Allowed);
    // Being the account's own user does not help: internal collections are closed to every caller
    // of this group but the server.
    addRow("employeeA", Op::Get, u"__accounts__/employeeA"_s, none, Denied);
    addRow("root", Op::Query, u"__accounts__"_s, none, Denied);
    // An internal name below the administrator's own company is closed too, so looking at the
    // first segment of a path alone would not be enough.
    addRow("adminA", Op::Create, u"companies/A/__secrets__/x"_s, none, Denied);
    addRow("anonymous", Op::Get, u"companies/A"_s, none, Denied);
    addRow("anonymous", Op::Query, u"users"_s, company(u"A"_s), Denied);
    addRow("stranger", Op::Get, u"companies/A"_s, none, Denied);
    addRow("employeeA", Op::Get, u"unknown/x"_s, none, Denied);
    addRow("root", Op::Create, u"unknown/x"_s, none, Denied);

    // users: own document and colleagues; queries limited to the own company or to oneself.
    addRow("employeeA", Op::Get, u"users/employeeA"_s, none, Allowed);
    // One's own document may be asked for before it exists: users/nobody is not seeded, and a
    // newcomer must be able to learn that.
    addRow("stranger", Op::Get, u"users/nobody"_s, none, Allowed);
    addRow("employeeA", Op::Get, u"users/adminA"_s, none, Allowed);
    // A user who is gone can be asked for and comes back empty. Other collections, further down,
    // refuse the read of an id that does not exist.
    addRow("employeeA", Op::Get, u"users/deletedLongAgo"_s, none, Allowed);
    addRow("employeeA", Op::Get, u"users/employeeB"_s, none, Denied);
    addRow("employeeB", Op::Get, u"users/employeeA"_s, none, Denied);
    // Neither the stranger nor root has a company. Two absent companies must not count as the same
    // one, or all people without a company would read each other's profiles.
    addRow("stranger", Op::Get, u"users/root"_s, none, Denied);
    addRow("root", Op::Get, u"users/employeeB"_s, none, Allowed);
    // The super role stands only in this user's document. Reading beyond the own company needs the
    // claim in the token.
    addRow("fakeSuperA", Op::Get, u"users/employeeB"_s, none, Denied);
    addRow("employeeA", Op::Query, u"users"_s, company(u"A"_s), Allowed);
    // A further condition joined by AND can only narrow the result, so the company condition still
    // proves that nothing foreign comes back.
    addRow("employeeA", Op::Query, u"users"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u"admin"_s}}), Allowed);
    addRow("employeeA", Op::Query, u"users"_s, doc({{u"companyId"_s, list({u"A"_s})}}), Allowed);
    // A list is as wide as its widest element: A alone is the caller's company, but adding B would
    // return another company's people.
    addRow("employeeA", Op::Query, u"users"_s, doc({{u"companyId"_s, list({u"A"_s, u"B"_s})}}), Denied);
    addRow("employeeA", Op::Query, u"users"_s, company(u"B"_s), Denied);
    addRow("employeeA", Op::Query, u"users"_s, none, Denied);
    addRow("employeeA", Op::Query, u"users"_s, doc({{u"role"_s, u"admin"_s}}), Denied);
    // With OR the role condition would bring in administrators of other companies, so the company
    // condition no longer limits anything. The same two conditions joined by AND are allowed
    // above.
    addRow("employeeA", Op::QueryAny, u"users"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u"admin"_s}}), Denied);
    addRow("employeeA", Op::Query, u"users"_s, doc({{u"__name__"_s, u"employeeA"_s}}), Allowed);
    // A query by id is allowed only while all the ids named are the caller's own, unless a company
    // condition limits it, as a row further down does.
    addRow("employeeA", Op::Query, u"users"_s, doc({{u"__name__"_s, list({u"employeeA"_s, u"employeeB"_s})}}), Denied);
    addRow("stranger", Op::Query, u"users"_s, doc({{u"__name__"_s, u"nobody"_s}}), Allowed);
    addRow("stranger", Op::Query, u"users"_s, doc({{u"companyId"_s, u""_s}}), Denied);
    addRow("root", Op::Query, u"users"_s, company(u"B"_s), Allowed);
    addRow("fakeSuperA", Op::Query, u"users"_s, company(u"B"_s), Denied);

    // users: the own profile, never what decides access; groups only by the company's admins.
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"name"_s, u"Anna B."_s}}), Allowed);
    addRow("employeeA", Op::Update, u"users/employeeA"_s,
           doc({{u"onboardingFlags"_s, list({u"userIntroTourCompleted"_s})}, {u"updatedAt"_s, stamp()}}), Allowed);
    // Only the fields the program writes, each within its bound: the rest is the server's.
    for (const QString &serverOwned : {u"profileCompleted"_s, u"missingProfileFields"_s, u"servicesCompleted"_s,
                                       u"createdAt"_s, u"companyName"_s, u"tourCompleted"_s})
        addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{serverOwned, true}}), Denied);
    // The bound on this text is 500 characters, inclusive: 501 are refused here and 500 pass in
    // the next row.
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"city"_s, QString(501, u'c')}}), Denied);
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"city"_s, QString(500, u'c')}}), Allowed);
    // A field that may be written must also hold the right type; a number is no name.
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"name"_s, qint64(7)}}), Denied);
    // The list is one entry over what is accepted for certificates in this row: 201 elements.
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"certificates"_s, QVariantList(201, u"c"_s)}}), Denied);
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"photoUrl"_s, u"https://altrove.example/foto.jpg"_s}}), Denied);
    // A photo can be cleared with null, while an address on another host is refused in the row
    // above.
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"photoUrl"_s, QVariant()}}), Allowed);
    // This field can only be removed by its owner: deleting it passes, and writing a map into it
    // is refused in the next row.
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"onboarding"_s, remove}}), Allowed);
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"onboarding"_s, doc({{u"a"_s, true}})}}), Denied);
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"role"_s, u"admin"_s}}), Denied);
    addRow("employeeA", Op::Update, u"users/employeeA"_s, company(u"B"_s), Denied);
    // Leaving the company is as much a change of access as joining another one, so a deletion is
    // refused like a new value.
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"companyId"_s, remove}}), Denied);
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"roleId"_s, u"manager"_s}}), Denied);
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"permissions"_s, list({u"settings.manage"_s})}}), Denied);
    // Even a field with no effect in the rows above, where only the claim counted, may not be
    // written by the user into the profile.
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"isSuperAdmin"_s, true}}), Denied);
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"groups"_s, list({u"g1"_s, u"g2"_s})}}), Denied);
    // The name alone would be allowed as an update. A Set replaces the document, though, and so
    // would drop the company, the role and the approved device with it.
    addRow("employeeA", Op::Set, u"users/employeeA"_s, doc({{u"name"_s, u"Anna"_s}}), Denied);
    addRow("employeeA", Op::Update, u"users/adminA"_s, doc({{u"name"_s, u"Capo"_s}}), Denied);
    addRow("adminA", Op::Update, u"users/adminA"_s, doc({{u"groups"_s, list({u"g1"_s})}}), Allowed);
    addRow("adminA", Op::Update, u"users/employeeA"_s, doc({{u"groups"_s, list({u"g1"_s, u"g2"_s})}, {u"updatedAt"_s, stamp()}}), Allowed);
    // An administrator's right over a colleague's profile covers the groups, not the personal
    // data.
    addRow("adminA", Op::Update, u"users/employeeA"_s, doc({{u"name"_s, u"Altro"_s}}), Denied);
    // A write is judged as a whole: an allowed field does not carry a refused one through with it.
    addRow("adminA", Op::Update, u"users/employeeA"_s, doc({{u"groups"_s, list({u"g2"_s})}, {u"role"_s, u"admin"_s}}), Denied);
    addRow("adminA", Op::Update, u"users/employeeB"_s, doc({{u"groups"_s, list({u"g1"_s})}}), Denied);
    // The right to change groups applies to existing users; it does not let an administrator make
    // a person by writing groups to a new id.
    addRow("adminA", Op::Create, u"users/someoneNew"_s, doc({{u"companyId"_s, u"A"_s}, {u"groups"_s, list({u"g1"_s})}}), Denied);
    // These rows go through the sources an administrator's right can come from: a role document
    // with settings.manage, one with company_details.manage, and a claim in the token. The sneaky
    // user has the first key, but from a role of company B, and is refused.
    addRow("roleAdminA", Op::Update, u"users/employeeA"_s, doc({{u"groups"_s, list({u"g3"_s})}}), Allowed);
    addRow("editorA", Op::Update, u"users/employeeA"_s, doc({{u"groups"_s, list({u"g3"_s})}}), Allowed);
    addRow("claimAdminA", Op::Update, u"users/employeeA"_s, doc({{u"groups"_s, list({u"g3"_s})}}), Allowed);
    addRow("sneakyA", Op::Update, u"users/employeeA"_s, doc({{u"groups"_s, list({u"g3"_s})}}), Denied);
    // Inside the own company the super role in the document is worth an administrator's right; the
    // next row shows that it ends at the company's border.
    addRow("fakeSuperA", Op::Update, u"users/employeeA"_s, doc({{u"groups"_s, list({u"g3"_s})}}), Allowed);
    addRow("fakeSuperA", Op::Update, u"users/employeeB"_s, doc({{u"groups"_s, list({u"g3"_s})}}), Denied);
    addRow("root", Op::Update, u"users/employeeB"_s, doc({{u"groups"_s, list({u"g3"_s})}}), Allowed);
    // Roles are out of reach here even for the super administrator, who may change the groups of
    // the same user in the row above.
    addRow("root", Op::Update, u"users/employeeB"_s, doc({{u"role"_s, u"admin"_s}}), Denied);
    // Registration in small: the profile is made by its own user, with a device waiting for
    // approval and nothing that decides access. The uid has a seeded account, which the ghost user
    // below lacks.
    addRow("stranger", Op::Create, u"users/nobody"_s, doc({{u"pendingDeviceId"_s, u"device-n"_s}}), Allowed);
    addRow("stranger", Op::Create, u"users/nobody"_s, doc({{u"pendingDeviceId"_s, u"device-n"_s}, {u"companyId"_s, u"A"_s}}), Denied);
    addRow("stranger", Op::Create, u"users/nobody"_s, doc({{u"role"_s, u"admin"_s}}), Denied);
    addRow("employeeA", Op::Create, u"users/someoneNew"_s, doc({{u"pendingDeviceId"_s, u"device-n"_s}}), Denied);
    // An account already deleted, whose ID token is still valid, makes no document again.
    addRow("ghost", Op::Create, u"users/ghost"_s, doc({{u"pendingDeviceId"_s, u"device-g"_s}}), Denied);
    // A profile is removed by none of these callers: not by its owner, nor by the company's
    // administrator, nor by the super administrator.
    addRow("employeeA", Op::Delete, u"users/employeeA"_s, none, Denied);
    addRow("adminA", Op::Delete, u"users/employeeA"_s, none, Denied);
    addRow("root", Op::Delete, u"users/employeeA"_s, none, Denied);

    // users: the approved device, bound freely the first time, then only to an approved request.
    addRow("newcomerA", Op::Update, u"users/newcomerA"_s, doc({{u"approvedDeviceId"_s, u"any-device"_s}}), Allowed);
    // device-new has an approved request in the seed, device-wait a pending one and device-unknown
    // none; only the first can replace the device already bound.
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"approvedDeviceId"_s, u"device-new"_s}}), Allowed);
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"approvedDeviceId"_s, u"device-wait"_s}}), Denied);
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"approvedDeviceId"_s, u"device-unknown"_s}}), Denied);
    // Without a bound device the profile would be back in the newcomer's state, where any device
    // is accepted. Allowing the removal would be a way round the approval.
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"approvedDeviceId"_s, remove}}), Denied);
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"approvedDeviceId"_s, u""_s}}), Denied);

    // users/{uid}/deviceRequests: the user asks, only the server approves.
    addRow("employeeA", Op::Create, u"users/employeeA/deviceRequests/device-x"_s, doc({{u"status"_s, u"pending"_s}}), Allowed);
    // A request may not be born approved, nor be raised to approved afterwards by the user who
    // made it, as the next row checks.
    addRow("employeeA", Op::Create, u"users/employeeA/deviceRequests/device-x"_s, doc({{u"status"_s, u"approved"_s}}), Denied);
    addRow("employeeA", Op::Update, u"users/employeeA/deviceRequests/device-wait"_s, doc({{u"status"_s, u"approved"_s}}), Denied);
    addRow("employeeA", Op::Get, u"users/employeeA/deviceRequests/device-new"_s, none, Allowed);
    addRow("employeeA", Op::Query, u"users/employeeA/deviceRequests"_s, none, Allowed);
    addRow("employeeA", Op::Delete, u"users/employeeA/deviceRequests/device-wait"_s, none, Allowed);
    addRow("employeeB", Op::Create, u"users/employeeA/deviceRequests/device-y"_s, doc({{u"status"_s, u"pending"_s}}), Denied);
    // Administrators may change this user's groups, yet the requests for devices stay between the
    // user and the server.
    addRow("adminA", Op::Get, u"users/employeeA/deviceRequests/device-new"_s, none, Denied);
    addRow("adminA", Op::Query, u"users/employeeA/deviceRequests"_s, none, Denied);

    // companies: members read, admins edit, listing all of them is for super administrators.
    addRow("employeeA", Op::Get, u"companies/A"_s, none, Allowed);
    addRow("employeeA", Op::Get, u"companies/B"_s, none, Denied);
    addRow("root", Op::Get, u"companies/B"_s, none, Allowed);
    addRow("employeeA", Op::Query, u"companies"_s, doc({{u"__name__"_s, u"A"_s}}), Allowed);
    // Asking for a company by id in a query is judged like a read of it: A passes in the row
    // above, B is refused.
    addRow("employeeA", Op::Query, u"companies"_s, doc({{u"__name__"_s, u"B"_s}}), Denied);
    addRow("employeeA", Op::Query, u"companies"_s, none, Denied);
    addRow("fakeSuperA", Op::Query, u"companies"_s, none, Denied);
    // The flag in this token is a text, and text does not count as true.
    addRow("textFlag", Op::Query, u"companies"_s, none, Denied);
    addRow("root", Op::Query, u"companies"_s, none, Allowed);
    // The claimed role, written with blanks and capitals, is worth as much as the boolean claim.
    addRow("rootByRole", Op::Query, u"companies"_s, none, Allowed);
    addRow("adminA", Op::Update, u"companies/A"_s, doc({{u"primaryColor"_s, u"#005f73"_s}}), Allowed);
    addRow("roleAdminA", Op::Update, u"companies/A"_s, doc({{u"logoUrl"_s, u"https://x/logo.png"_s}}), Allowed);
    addRow("employeeA", Op::Update, u"companies/A"_s, doc({{u"primaryColor"_s, u"#000000"_s}}), Denied);
    // The role this user points to holds settings.manage but belongs to company B, so it gives
    // nothing in company A.
    addRow("sneakyA", Op::Update, u"companies/A"_s, doc({{u"primaryColor"_s, u"#000000"_s}}), Denied);
    addRow("adminA", Op::Update, u"companies/B"_s, doc({{u"primaryColor"_s, u"#000000"_s}}), Denied);
    // The key for the company's details works from the role document here and from the user's own
    // list of permissions in the next row; both stop at company B.
    addRow("editorA", Op::Update, u"companies/A"_s, doc({{u"phone"_s, u"+39 02 123"_s}}), Allowed);
    addRow("detailsKeyA", Op::Update, u"companies/A"_s, doc({{u"phone"_s, u"+39 02 123"_s}}), Allowed);
    addRow("detailsKeyA", Op::Update, u"companies/B"_s, doc({{u"phone"_s, u"+39 02 123"_s}}), Denied);
    // Holding some permission is not enough: the key for groups and places does not open the
    // company's details.
    addRow("placesA", Op::Update, u"companies/A"_s, doc({{u"phone"_s, u"+39 02 123"_s}}), Denied);
    addRow("adminA", Op::Create, u"companies/C"_s, doc({{u"name"_s, u"Gamma"_s}}), Denied);
    addRow("fakeSuperA", Op::Create, u"companies/C"_s, doc({{u"name"_s, u"Gamma"_s}}), Denied);
    addRow("root", Op::Create, u"companies/C"_s, doc({{u"name"_s, u"Gamma"_s}}), Allowed);
    // A company's administrator may edit it but neither make nor delete one; both are left to the
    // super administrator.
    addRow("adminA", Op::Delete, u"companies/A"_s, none, Denied);
    addRow("root", Op::Delete, u"companies/B"_s, none, Allowed);

    // companies/{id}/...: members read, admins write.
    addRow("employeeA", Op::Get, u"companies/A/fuel_cards/card1"_s, none, Allowed);
    addRow("employeeB", Op::Get, u"companies/A/fuel_cards/card1"_s, none, Denied);
    addRow("employeeA", Op::Query, u"companies/A/fuel_cards"_s, none, Allowed);
    addRow("employeeB", Op::Query, u"companies/A/fuel_cards"_s, none, Denied);
    // A member who reads the cards may not write them. The key fuel.manage, tested below, opens
    // the writing to others than administrators.
    addRow("employeeA", Op::Create, u"companies/A/fuel_cards/card9"_s, doc({{u"number"_s, u"9"_s}}), Denied);
    addRow("adminA", Op::Create, u"companies/A/fuel_cards/card9"_s, doc({{u"number"_s, u"9"_s}}), Allowed);
    addRow("adminA", Op::Update, u"companies/B/fuel_cards/card2"_s, doc({{u"number"_s, u"9"_s}}), Denied);

    // Fuel entries and cards: members read; holders of "fuel.manage" in the company and its
    // administrators write; an entry's author is the caller.
    const QString entries = u"companies/A/fuel_entries/"_s;
    // A small valid entry whose author is given by the row, so the author is the only thing that
    // can decide the verdict.
    const auto byAuthor = [](const char *uid) { return doc({{u"liters"_s, 20.0}, {u"createdBy"_s, QString::fromLatin1(uid)}}); };
    addRow("employeeA", Op::Get, entries + u"e1"_s, none, Allowed);
    addRow("employeeB", Op::Get, entries + u"e1"_s, none, Denied);
    addRow("employeeA", Op::Query, u"companies/A/fuel_entries"_s, none, Allowed);
    addRow("employeeB", Op::Query, u"companies/A/fuel_entries"_s, none, Denied);
    // Three sources of the same right: a role document, the user's own permissions and the
    // administrator's role.
    addRow("fuelA", Op::Create, entries + u"n1"_s, byAuthor("fuelA"), Allowed);
    addRow("keyFuelA", Op::Create, entries + u"n1"_s, byAuthor("keyFuelA"), Allowed);
    addRow("adminA", Op::Create, entries + u"n1"_s, byAuthor("adminA"), Allowed);
    // An entry in another person's name is refused even to someone who may write entries.
    addRow("fuelA", Op::Create, entries + u"n1"_s, byAuthor("adminA"), Denied);
    // Receipts are this server's files: the desktop fetches what an entry names.
    const auto withReceipt = [&](const char *field, const QVariant &url) {
        // Starts from an entry that passes, so a refusal can come only from the receipt's address.
        QVariantMap fields = byAuthor("fuelA");
        fields.insert(QString::fromLatin1(field), url);
        return fields;
    };
    // An entry without a receipt is in order, so null is accepted for the field.
    addRow("fuelA", Op::Create, entries + u"n1"_s, withReceipt("fuelReceiptUrl", QVariant()), Allowed);
    addRow("fuelA", Op::Create, entries + u"n1"_s, withReceipt("fuelReceiptUrl", u""_s), Allowed);
    addRow("fuelA", Op::Create, entries + u"n1"_s, withReceipt("fuelReceiptUrl", u"https://altrove.example/r.jpg"_s), Denied);
    // The toll receipt is checked like the fuel receipt, and an address on the local machine is
    // not one of the server's files.
    addRow("fuelA", Op::Create, entries + u"n1"_s, withReceipt("tollReceiptUrl", u"http://127.0.0.1:9/x"_s), Denied);
    // An update is checked too, and so is a path on the local disk: the content of this field is
    // later opened by the desktop.
    addRow("fuelA", Op::Update, entries + u"e1"_s, doc({{u"fuelReceiptUrl"_s, u"file:///etc/passwd"_s}}), Denied);
    // The author must be named, not only be right when it is there.
    addRow("fuelA", Op::Create, entries + u"n1"_s, doc({{u"liters"_s, 20.0}}), Denied);
    addRow("employeeA", Op::Create, entries + u"n1"_s, byAuthor("employeeA"), Denied);
    // The user holds the fuel key only through a role of company B, which counts for nothing here.
    addRow("sneakyFuelA", Op::Create, entries + u"n1"_s, byAuthor("sneakyFuelA"), Denied);
    addRow("fuelA", Op::Create, u"companies/B/fuel_entries/n1"_s, byAuthor("fuelA"), Denied);
    // The update names no author. The seeded entry belongs to employeeA, and a holder of the key
    // may correct another person's entry.
    addRow("fuelA", Op::Update, entries + u"e1"_s, doc({{u"liters"_s, 25.0}}), Allowed);
    // One refuelling's amounts are finite numbers within what a refuelling can be.
    const auto amounts = [](const char *uid, const QVariantMap &values) {
        // Adds the author to the amounts of a row, so rows can list amounts alone and still
        // describe an entry that has an author.
        QVariantMap data = values;
        data.insert(u"createdBy"_s, QString::fromLatin1(uid));
        return data;
    };
    // Each amount stands at its upper bound, and the bounds are inclusive. The total is what the
    // others make together: 2000 litres at 50 is 100,000, and the toll of 2000 brings it to
    // 102,000.
    addRow("fuelA", Op::Create, entries + u"n2"_s,
           amounts("fuelA", {{u"liters"_s, 2000.0}, {u"pricePerLiter"_s, 50.0}, {u"distanceKm"_s, 10000.0},
                             {u"tollCost"_s, 2000.0}, {u"totalCost"_s, 102000.0}}), Allowed);
    // A finite number can still be absurd; it is the bound that refuses this one, and the check
    // for finite numbers that must stop the infinity in the next row.
    addRow("fuelA", Op::Create, entries + u"n2"_s, amounts("fuelA", {{u"liters"_s, 1e200}}), Denied);
    addRow("fuelA", Op::Create, entries + u"n2"_s, amounts("fuelA", {{u"totalCost"_s, qInf()}}), Denied);
    addRow("fuelA", Op::Create, entries + u"n2"_s, amounts("fuelA", {{u"pricePerLiter"_s, -1.8}}), Denied);
    // A number written as text is refused rather than converted.
    addRow("fuelA", Op::Create, entries + u"n2"_s, amounts("fuelA", {{u"distanceKm"_s, u"120"_s}}), Denied);
    // The bounds hold for a change as well, or an entry could be made small and then raised.
    addRow("fuelA", Op::Update, entries + u"e1"_s, doc({{u"tollCost"_s, 1e9}}), Denied);
    // Taking an entry over in one's own name is allowed, giving it to somebody else in the next
    // row is not. The stored author is employeeA in both.
    addRow("fuelA", Op::Update, entries + u"e1"_s, byAuthor("fuelA"), Allowed);
    addRow("fuelA", Op::Update, entries + u"e1"_s, byAuthor("adminA"), Denied);
    addRow("employeeA", Op::Update, entries + u"e1"_s, doc({{u"liters"_s, 25.0}}), Denied);
    addRow("fuelA", Op::Delete, entries + u"e1"_s, none, Allowed);
    addRow("employeeA", Op::Delete, entries + u"e1"_s, none, Denied);
    // Cards follow the same key as entries, with no author to check.
    addRow("fuelA", Op::Update, u"companies/A/fuel_cards/card1"_s, doc({{u"active"_s, false}}), Allowed);
    addRow("keyFuelA", Op::Create, u"companies/A/fuel_cards/card9"_s, doc({{u"name"_s, u"Aziendale"_s}}), Allowed);
    addRow("employeeA", Op::Update, u"companies/A/fuel_cards/card1"_s, doc({{u"active"_s, false}}), Denied);
    addRow("sneakyFuelA", Op::Update, u"companies/A/fuel_cards/card1"_s, doc({{u"active"_s, false}}), Denied);
    addRow("fuelA", Op::Update, u"companies/B/fuel_cards/card2"_s, doc({{u"active"_s, false}}), Denied);

    // roles: read within the company; admins edit their company's, never moving one out.
    addRow("employeeA", Op::Get, u"roles/manager"_s, none, Allowed);
    addRow("employeeA", Op::Get, u"roles/foreign"_s, none, Denied);
    // A role that does not exist is refused like a foreign one, so the answer does not tell the
    // two apart.
    addRow("employeeA", Op::Get, u"roles/missing"_s, none, Denied);
    addRow("employeeA", Op::Query, u"roles"_s, company(u"A"_s), Allowed);
    addRow("employeeA", Op::Query, u"roles"_s, none, Denied);
    addRow("employeeB", Op::Query, u"roles"_s, company(u"A"_s), Denied);
    // basic is the caller's own role: allowing this would let an employee grant themselves an
    // administrator's key.
    addRow("employeeA", Op::Update, u"roles/basic"_s, doc({{u"permissions"_s, list({u"settings.manage"_s})}}), Denied);
    addRow("adminA", Op::Update, u"roles/basic"_s, doc({{u"permissions"_s, list({u"clients.edit"_s})}}), Allowed);
    // Moving a role to company B would hand its permissions to another company's users.
    addRow("adminA", Op::Update, u"roles/basic"_s, company(u"B"_s), Denied);
    addRow("adminA", Op::Update, u"roles/basic"_s, doc({{u"permissions"_s, list({u"fuel.view"_s})}, {u"updatedAt"_s, stamp()}}), Allowed);
    addRow("adminA", Op::Update, u"roles/foreign"_s, doc({{u"permissions"_s, list({u"fuel.view"_s})}}), Denied);
    addRow("roleAdminA", Op::Update, u"roles/basic"_s, doc({{u"permissions"_s, list({u"fuel.view"_s})}}), Allowed);
    addRow("root", Op::Update, u"roles/foreign"_s, doc({{u"permissions"_s, list({u"fuel.view"_s})}}), Allowed);
    // The key that opens the company's details does not open the roles, which decide what everyone
    // in the company may do.
    addRow("detailsKeyA", Op::Update, u"roles/basic"_s, doc({{u"permissions"_s, list({u"fuel.view"_s})}}), Denied);
    // Only the permissions change: a role is renamed, made and removed by the server's tools.
    addRow("adminA", Op::Update, u"roles/basic"_s, doc({{u"name"_s, u"Capo"_s}}), Denied);
    // An update of a role that is not there must not make one.
    addRow("adminA", Op::Update, u"roles/missing"_s, doc({{u"permissions"_s, list({u"fuel.view"_s})}}), Denied);
    addRow("adminA", Op::Create, u"roles/new"_s, doc({{u"companyId"_s, u"A"_s}, {u"permissions"_s, QVariantList()}}), Denied);
    addRow("adminA", Op::Create, u"roles/new"_s, company(u"B"_s), Denied);
    addRow("adminA", Op::Delete, u"roles/basic"_s, none, Denied);
    addRow("adminA", Op::Delete, u"roles/foreign"_s, none, Denied);

    // feature_flags: a company reads its own; super administrators manage all.
    addRow("employeeA", Op::Get, u"feature_flags/A"_s, none, Allowed);
    // The document id is the company's id here, so the path alone tells whose flags they are.
    addRow("employeeA", Op::Get, u"feature_flags/B"_s, none, Denied);
    addRow("root", Op::Get, u"feature_flags/B"_s, none, Allowed);
    addRow("employeeA", Op::Query, u"feature_flags"_s, doc({{u"__name__"_s, u"A"_s}}), Allowed);
    addRow("employeeA", Op::Query, u"feature_flags"_s, none, Denied);
    addRow("root", Op::Query, u"feature_flags"_s, none, Allowed);
    addRow("adminA", Op::Update, u"feature_flags/A"_s, doc({{u"tours"_s, false}}), Denied);
    // The super role in the document does not open the flags even for the own company; the claim
    // does, in the next row.
    addRow("fakeSuperA", Op::Update, u"feature_flags/A"_s, doc({{u"tours"_s, false}}), Denied);
    addRow("root", Op::Update, u"feature_flags/A"_s, doc({{u"tours"_s, false}}), Allowed);
    // Flags may be made for a company that has no document yet: companies/C is not seeded.
    addRow("rootByRole", Op::Create, u"feature_flags/C"_s, doc({{u"tours"_s, true}}), Allowed);
    // The claimed role counts the users of any company, as the flag page's list does.
    addRow("rootByRole", Op::Query, u"users"_s, company(u"B"_s), Allowed);

    // workSessions: everyone reads and lists their own sessions, admins the company's.
    addRow("employeeA", Op::Get, u"workSessions/wsA1"_s, none, Allowed);
    // A colleague in the same company is not enough to read a session; the administrator reads the
    // same one in the next row.
    addRow("employeeA", Op::Get, u"workSessions/wsA2"_s, none, Denied);
    addRow("adminA", Op::Get, u"workSessions/wsA2"_s, none, Allowed);
    addRow("roleAdminA", Op::Get, u"workSessions/wsA2"_s, none, Allowed);
    addRow("employeeA", Op::Get, u"workSessions/wsB1"_s, none, Denied);
    addRow("adminA", Op::Get, u"workSessions/wsB1"_s, none, Denied);
    addRow("root", Op::Get, u"workSessions/wsB1"_s, none, Allowed);
    // There is no stored owner to compare with, so the read is refused.
    addRow("employeeA", Op::Get, u"workSessions/missing"_s, none, Denied);
    addRow("employeeA", Op::Query, u"workSessions"_s, doc({{u"companyId"_s, u"A"_s}, {u"userId"_s, u"employeeA"_s}}), Allowed);
    addRow("employeeA", Op::Query, u"workSessions"_s, doc({{u"userId"_s, u"employeeA"_s}, {u"status"_s, u"active"_s}}), Allowed);
    // The own uid is sufficient on its own; a company condition is not asked for, as the result
    // can hold only the caller's sessions.
    addRow("employeeA", Op::Query, u"workSessions"_s, doc({{u"userId"_s, u"employeeA"_s}}), Allowed);
    addRow("employeeA", Op::Query, u"workSessions"_s, doc({{u"userId"_s, list({u"employeeA"_s})}}), Allowed);
    // One foreign uid in the list is enough to refuse the whole query.
    addRow("employeeA", Op::Query, u"workSessions"_s, doc({{u"userId"_s, list({u"employeeA"_s, u"newcomerA"_s})}}), Denied);
    addRow("employeeA", Op::Query, u"workSessions"_s, doc({{u"userId"_s, u"newcomerA"_s}}), Denied);
    // The company condition that opens the users collection to a member is not sufficient here, as
    // it would return the colleagues' sessions.
    addRow("employeeA", Op::Query, u"workSessions"_s, doc({{u"companyId"_s, u"A"_s}, {u"status"_s, u"completed"_s}}), Denied);
    // Joined by OR, the status would bring in everybody's active sessions besides the caller's
    // own.
    addRow("employeeA", Op::QueryAny, u"workSessions"_s, doc({{u"userId"_s, u"employeeA"_s}, {u"status"_s, u"active"_s}}), Denied);
    addRow("adminA", Op::Query, u"workSessions"_s, doc({{u"companyId"_s, u"A"_s}, {u"status"_s, u"completed"_s}}), Allowed);
    addRow("adminA", Op::Query, u"workSessions"_s, company(u"B"_s), Denied);
    // An administrator has to name the company; without it the query would run over all companies.
    addRow("adminA", Op::Query, u"workSessions"_s, doc({{u"status"_s, u"completed"_s}}), Denied);
    addRow("employeeB", Op::Query, u"workSessions"_s, company(u"A"_s), Denied);
    // An employee's own session starts "active" at the server's time; the stop alone completes it,
    // again at the server's time: the hours a payroll file books come from those two.
    const QVariant serverNow = FieldValue::serverTimestamp();
    // Gives a start that passes, then lays the row's changes over it. A refused row therefore
    // differs from an allowed one only in what it lists.
    const auto startOf = [&](const char *user, QVariantMap changes) {
        QVariantMap fields{{u"companyId"_s, u"A"_s}, {u"userId"_s, QString::fromLatin1(user)}, {u"status"_s, u"active"_s},
                           {u"startTimestamp"_s, serverNow}, {u"startTimestampUtc"_s, stamp()}};
        // insert replaces a value already there, which is how a row overrides one of the defaults.
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            fields.insert(it.key(), it.value());
        return fields;
    };
    // The server's time goes into endTimestamp, the client's own times into the two other fields,
    // as the start does with its own pair.
    const QVariantMap stop{{u"status"_s, u"completed"_s}, {u"endTimestamp"_s, serverNow},
                           {u"endTimestampUtc"_s, stamp()}, {u"endTimestampLocal"_s, stamp()}};
    // The status and the start time are absent, and both are needed.
    addRow("employeeA", Op::Create, u"workSessions/wsNew"_s, doc({{u"companyId"_s, u"A"_s}, {u"userId"_s, u"employeeA"_s}}), Denied);
    // newcomerA makes the starts because employeeA already has the active session wsA1 in the
    // seed, which would be a reason of its own to refuse.
    addRow("newcomerA", Op::Create, u"workSessions/wsNew"_s, startOf("newcomerA", {}), Allowed);
    addRow("newcomerA", Op::Create, u"workSessions/wsNew"_s, startOf("newcomerA", {}), Allowed, Route::Engine);
    // A session born completed would carry hours that no stop had recorded.
    addRow("newcomerA", Op::Create, u"workSessions/wsNew"_s, startOf("newcomerA", {{u"status"_s, u"completed"_s}}), Denied);
    addRow("newcomerA", Op::Create, u"workSessions/wsNew"_s,
           startOf("newcomerA", {{u"status"_s, u"completed"_s}, {u"endTimestamp"_s, serverNow}}), Denied, Route::Engine);
    // A start dated thirty days back would add hours that were not worked, so only the server's
    // time is accepted.
    addRow("newcomerA", Op::Create, u"workSessions/wsNew"_s, startOf("newcomerA", {{u"startTimestamp"_s, daysAgo(30)}}), Denied);
    addRow("newcomerA", Op::Create, u"workSessions/wsNew"_s, startOf("newcomerA", {{u"startTimestamp"_s, remove}}), Denied);
    // An end may not come with the start, neither in the client's field here nor as the server's
    // time in the next row.
    addRow("newcomerA", Op::Create, u"workSessions/wsNew"_s, startOf("newcomerA", {{u"endTimestampUtc"_s, stamp()}}), Denied);
    addRow("newcomerA", Op::Create, u"workSessions/wsNew"_s, startOf("newcomerA", {{u"endTimestamp"_s, serverNow}}), Denied);
    // wsA1 is the active session of this caller; the same stop is run on the engine in the next
    // row, which also checks that the sentinel became the commit's time.
    addRow("employeeA", Op::Update, u"workSessions/wsA1"_s, stop, Allowed);
    addRow("employeeA", Op::Update, u"workSessions/wsA1"_s, stop, Allowed, Route::Engine);
    addRow("employeeA", Op::Create, u"workSessions/wsNew"_s, doc({{u"companyId"_s, u"A"_s}, {u"userId"_s, u"newcomerA"_s}}), Denied);
    addRow("employeeA", Op::Create, u"workSessions/wsNew"_s, doc({{u"companyId"_s, u"B"_s}, {u"userId"_s, u"employeeA"_s}}), Denied);
    addRow("employeeA", Op::Create, u"workSessions/wsNew"_s, doc({{u"userId"_s, u"employeeA"_s}}), Denied);
    // This field is none of those that make up the hours, so a client's time is accepted in it.
    addRow("employeeA", Op::Update, u"workSessions/wsA1"_s, doc({{u"endedAt"_s, stamp()}}), Allowed);
    // Completing without endTimestamp is refused, as is completing with a client's time in it in
    // the next row: the end that counts is the server's.
    addRow("employeeA", Op::Update, u"workSessions/wsA1"_s, doc({{u"status"_s, u"completed"_s}, {u"endTimestampUtc"_s, stamp()}}), Denied);
    addRow("employeeA", Op::Update, u"workSessions/wsA1"_s, doc({{u"status"_s, u"completed"_s}, {u"endTimestamp"_s, stamp()}}), Denied);
    // An end on its own, without the change of status, is refused in both fields; here it would
    // lie thirty days ahead.
    addRow("employeeA", Op::Update, u"workSessions/wsA1"_s, doc({{u"endTimestampUtc"_s, daysAgo(-30)}}), Denied);
    addRow("employeeA", Op::Update, u"workSessions/wsA1"_s, doc({{u"endTimestamp"_s, serverNow}}), Denied);
    addRow("employeeA", Op::Update, u"workSessions/wsA1"_s, doc({{u"startTimestamp"_s, daysAgo(30)}}), Denied);
    addRow("employeeA", Op::Update, u"workSessions/wsA1"_s, doc({{u"startTimestampUtc"_s, daysAgo(30)}}), Denied);
    // The one change of status open to an employee is the completion.
    addRow("employeeA", Op::Update, u"workSessions/wsA1"_s, doc({{u"status"_s, u"paused"_s}}), Denied);
    addRow("employeeA", Op::Update, u"workSessions/wsA1"_s, doc({{u"startAddress"_s, u"Via Roma 1"_s}, {u"updatedAt"_s, serverNow}}), Allowed);
    addRow("employeeA", Op::Update, u"workSessions/wsA1"_s, company(u"B"_s), Denied);
    addRow("employeeA", Op::Update, u"workSessions/wsA1"_s, doc({{u"userId"_s, u"newcomerA"_s}}), Denied);
    addRow("employeeA", Op::Update, u"workSessions/wsA2"_s, doc({{u"endedAt"_s, stamp()}}), Denied);
    // The owner is the stored one. If the new content were asked instead, a colleague could take a
    // session over by writing their own uid into it.
    addRow("newcomerA", Op::Update, u"workSessions/wsA1"_s, doc({{u"userId"_s, u"newcomerA"_s}}), Denied);
    // An administrator may change a session of the own company although it belongs to somebody
    // else.
    addRow("adminA", Op::Update, u"workSessions/wsA2"_s, doc({{u"approved"_s, true}}), Allowed);
    addRow("adminA", Op::Update, u"workSessions/wsB1"_s, doc({{u"approved"_s, true}}), Denied);

    // workSessions, once completed: the owner adds only looked-up places and, until the deadline,
    // car-use receipts; the times, positions and status stay as the stop wrote them.
    const QVariant url = list({u"tarvio-file:companies/A/workSessions/x/1_r.jpg"_s});
    addRow("employeeA", Op::Update, u"workSessions/wsDone"_s, doc({{u"startLocation"_s, u"Via Roma 10, 20121 Milano MI"_s}, {u"startAddress"_s, u"Via Roma 10, 20121 Milano MI"_s}, {u"updatedAt"_s, stamp()}}), Allowed);
    // Null is accepted for a warning that the lookup did not give.
    addRow("employeeA", Op::Update, u"workSessions/wsDone"_s, doc({{u"endAddress"_s, u"Corso Italia 1"_s}, {u"eventLocationWarning"_s, QVariant()}, {u"hasCarProvider"_s, true}}), Allowed);
    addRow("employeeA", Op::Update, u"workSessions/wsDone"_s, doc({{u"carUsed"_s, true}, {u"carUsedAt"_s, stamp()}, {u"carReceiptUrls"_s, url}, {u"updatedAt"_s, stamp()}}), Allowed);
    // The session began thirty days ago, but its car was used yesterday: the deadline counts from
    // the stored carUsedAt when there is one.
    addRow("employeeA", Op::Update, u"workSessions/wsCar"_s, doc({{u"carUsed"_s, true}, {u"carReceiptUrls"_s, url}}), Allowed);
    // Moving carUsedAt would set the deadline anew each time, so a value already stored may not be
    // replaced by the owner.
    addRow("employeeA", Op::Update, u"workSessions/wsCar"_s, doc({{u"carUsedAt"_s, daysAgo(0)}, {u"carReceiptUrls"_s, url}}), Denied);
    // Ninety days have passed and no carUsedAt is stored, so receipts are too late; a looked-up
    // address in the next row has no deadline.
    addRow("employeeA", Op::Update, u"workSessions/wsOld"_s, doc({{u"carReceiptUrls"_s, url}}), Denied);
    addRow("employeeA", Op::Update, u"workSessions/wsOld"_s, doc({{u"endLocation"_s, u"Via Po 3"_s}, {u"updatedAt"_s, stamp()}}), Allowed);
    addRow("employeeA", Op::Update, u"workSessions/wsDone"_s, doc({{u"status"_s, u"active"_s}}), Denied);
    addRow("employeeA", Op::Update, u"workSessions/wsDone"_s, doc({{u"endTimestampUtc"_s, stamp()}}), Denied);
    // A looked-up address may be added, but the coordinates are what the clock recorded.
    addRow("employeeA", Op::Update, u"workSessions/wsDone"_s, doc({{u"startLatitude"_s, 45.0}, {u"updatedAt"_s, stamp()}}), Denied);
    addRow("employeeA", Op::Update, u"workSessions/wsDone"_s, doc({{u"userName"_s, u"Anna B."_s}}), Denied);
    // Removing the status would take the session out of the completed state and its limits, so a
    // deletion counts as a change.
    addRow("employeeA", Op::Update, u"workSessions/wsDone"_s, doc({{u"startAddress"_s, u"Via Roma 1"_s}, {u"status"_s, remove}}), Denied);
    addRow("newcomerA", Op::Update, u"workSessions/wsDone"_s, doc({{u"startAddress"_s, u"Via Roma 1"_s}}), Denied);
    // Neither the frozen times nor the deadline for receipts binds the company's administrator.
    addRow("adminA", Op::Update, u"workSessions/wsDone"_s, doc({{u"endTimestampUtc"_s, stamp()}}), Allowed);
    addRow("adminA", Op::Update, u"workSessions/wsOld"_s, doc({{u"carReceiptUrls"_s, url}}), Allowed);
    addRow("employeeA", Op::Delete, u"workSessions/wsA1"_s, none, Denied);
    addRow("adminA", Op::Delete, u"workSessions/wsA1"_s, none, Allowed);
    // Without a stored session there is no company to compare with the administrator's.
    addRow("adminA", Op::Delete, u"workSessions/missing"_s, none, Denied);
    addRow("root", Op::Delete, u"workSessions/wsB1"_s, none, Allowed);

    // geofenceAlerts: raised by the user concerned (with no company when they have none), read
    // and handled by admins only.
    addRow("employeeA", Op::Create, u"geofenceAlerts/new"_s, doc({{u"companyId"_s, u"A"_s}, {u"userId"_s, u"employeeA"_s}}), Allowed);
    // An alert may leave the company out even when the user has one, but may not name one that is
    // not the user's.
    addRow("employeeA", Op::Create, u"geofenceAlerts/new"_s, doc({{u"companyId"_s, QVariant()}, {u"userId"_s, u"employeeA"_s}}), Allowed);
    addRow("stranger", Op::Create, u"geofenceAlerts/new"_s, doc({{u"companyId"_s, QVariant()}, {u"userId"_s, u"nobody"_s}}), Allowed);
    addRow("stranger", Op::Create, u"geofenceAlerts/new"_s, doc({{u"companyId"_s, u"A"_s}, {u"userId"_s, u"nobody"_s}}), Denied);
    addRow("employeeA", Op::Create, u"geofenceAlerts/new"_s, doc({{u"companyId"_s, u"B"_s}, {u"userId"_s, u"employeeA"_s}}), Denied);
    addRow("employeeA", Op::Create, u"geofenceAlerts/new"_s, doc({{u"companyId"_s, u""_s}, {u"userId"_s, u"employeeA"_s}}), Denied);
    // An alert is raised about oneself; naming a colleague is refused.
    addRow("employeeA", Op::Create, u"geofenceAlerts/new"_s, doc({{u"companyId"_s, u"A"_s}, {u"userId"_s, u"newcomerA"_s}}), Denied);
    addRow("employeeA", Op::Update, u"geofenceAlerts/alertA"_s, doc({{u"seen"_s, true}}), Denied);
    addRow("adminA", Op::Update, u"geofenceAlerts/alertA"_s, doc({{u"seen"_s, true}}), Allowed);
    // Raising an alert gives no right to see it: this one is about the caller.
    addRow("employeeA", Op::Get, u"geofenceAlerts/alertA"_s, none, Denied);
    addRow("adminA", Op::Get, u"geofenceAlerts/alertA"_s, none, Allowed);
    addRow("employeeB", Op::Get, u"geofenceAlerts/alertA"_s, none, Denied);
    // The query is limited to the caller's own alerts and still refused, unlike the same query for
    // sessions.
    addRow("employeeA", Op::Query, u"geofenceAlerts"_s, doc({{u"companyId"_s, u"A"_s}, {u"userId"_s, u"employeeA"_s}}), Denied);
    addRow("adminA", Op::Query, u"geofenceAlerts"_s, company(u"A"_s), Allowed);
    addRow("adminA", Op::Query, u"geofenceAlerts"_s, company(u"B"_s), Denied);

    // events, groups, locations, meeting_organizations: members read, admins write.
    addRow("employeeA", Op::Get, u"events/eventA"_s, none, Allowed);
    addRow("employeeA", Op::Get, u"events/eventB"_s, none, Denied);
    addRow("employeeA", Op::Create, u"events/eventNew"_s, company(u"A"_s), Denied);
    addRow("adminA", Op::Create, u"events/eventNew"_s, company(u"A"_s), Allowed);
    // The stored event belongs to company B, and that decides; the new title says nothing about a
    // company.
    addRow("adminA", Op::Update, u"events/eventB"_s, doc({{u"title"_s, u"Altro"_s}}), Denied);
    addRow("employeeA", Op::Query, u"groups"_s, company(u"A"_s), Allowed);
    addRow("employeeA", Op::Update, u"groups/groupA"_s, doc({{u"name"_s, u"Altro"_s}}), Denied);
    addRow("adminA", Op::Update, u"groups/groupA"_s, doc({{u"name"_s, u"Altro"_s}}), Allowed);
    addRow("employeeA", Op::Create, u"locations/new"_s, company(u"A"_s), Denied);
    addRow("adminA", Op::Create, u"locations/new"_s, company(u"A"_s), Allowed);
    addRow("employeeA", Op::Create, u"meeting_organizations/new"_s, company(u"A"_s), Denied);

    // groups and locations: written by the company's managers of groups and places (role or
    // own permission "groups_locations.manage") and administrators, only within their company.
    const QVariantMap groupA = doc({{u"companyId"_s, u"A"_s}, {u"name"_s, u"Squadra"_s}});
    const QVariantMap groupB = doc({{u"companyId"_s, u"B"_s}, {u"name"_s, u"Squadra"_s}});
    // A place without coordinates is accepted: both are null.
    const QVariantMap placeA = doc({{u"companyId"_s, u"A"_s}, {u"name"_s, u"Sede"_s}, {u"address"_s, u"Via Po 1"_s},
                                    {u"lat"_s, QVariant()}, {u"lng"_s, QVariant()}});
    // Each manager has the right from another source: a role document, own permissions, the role
    // in the profile, a role with settings.manage and a claim in the token. All five must get the
    // same answers.
    for (const char *manager : {"placesA", "keyPlacesA", "adminA", "roleAdminA", "claimAdminA"}) {
        addRow(manager, Op::Create, u"groups/new"_s, groupA, Allowed);
        addRow(manager, Op::Update, u"groups/groupA"_s, doc({{u"name"_s, u"Altro"_s}}), Allowed);
        // The direct route writes nothing, so the same group can be deleted in each pass of the
        // loop and still be there for the next.
        addRow(manager, Op::Delete, u"groups/groupA"_s, none, Allowed);
        addRow(manager, Op::Create, u"locations/new"_s, placeA, Allowed);
        addRow(manager, Op::Update, u"locations/locA"_s, doc({{u"address"_s, u"Via Po 2"_s}}), Allowed);
        addRow(manager, Op::Delete, u"locations/locA"_s, none, Allowed);
        // The second half of the loop is the company's border: making, changing and deleting in B,
        // and moving a place of A there.
        addRow(manager, Op::Create, u"groups/new"_s, groupB, Denied);
        addRow(manager, Op::Update, u"groups/groupB"_s, doc({{u"name"_s, u"Altro"_s}}), Denied);
        addRow(manager, Op::Delete, u"locations/locB"_s, none, Denied);
        addRow(manager, Op::Update, u"locations/locA"_s, company(u"B"_s), Denied);
    }
    // Four ways of not having the right: no key, a key from a foreign role, a real key that is
    // valid in company B, and no key in the other company.
    for (const char *other : {"employeeA", "sneakyPlacesA", "placesB", "employeeB"}) {
        addRow(other, Op::Create, u"groups/new"_s, groupA, Denied);
        addRow(other, Op::Update, u"groups/groupA"_s, doc({{u"name"_s, u"Altro"_s}}), Denied);
        addRow(other, Op::Delete, u"locations/locA"_s, none, Denied);
        addRow(other, Op::Create, u"locations/new"_s, placeA, Denied);
    }
    // Shows that the key of placesB does work at home, so the refusals above are due to the
    // company and not to the user.
    addRow("placesB", Op::Create, u"groups/new"_s, groupB, Allowed);
    addRow("placesB", Op::Delete, u"locations/locB"_s, none, Allowed);
    addRow("employeeA", Op::Query, u"locations"_s, company(u"A"_s), Allowed);
    addRow("employeeA", Op::Query, u"locations"_s, company(u"B"_s), Denied);
    addRow("employeeB", Op::Get, u"locations/locA"_s, none, Denied);

    // A membership save changes only the groups of users of the manager's company.
    addRow("placesA", Op::Update, u"users/employeeA"_s, doc({{u"groups"_s, list({u"g1"_s, u"groupA"_s})}}), Allowed);
    // The user has no groups yet; adding the field is judged like changing it.
    addRow("keyPlacesA", Op::Update, u"users/newcomerA"_s, doc({{u"groups"_s, list({u"groupA"_s})}}), Allowed);
    addRow("placesA", Op::Update, u"users/employeeA"_s, doc({{u"groups"_s, list({u"g1"_s})}, {u"name"_s, u"Altra"_s}}), Denied);
    // The write names one field more than the groups, and that one would give the employee the
    // manager's own role.
    addRow("placesA", Op::Update, u"users/employeeA"_s, doc({{u"groups"_s, list({u"g1"_s})}, {u"roleId"_s, u"places"_s}}), Denied);
    addRow("placesA", Op::Update, u"users/employeeB"_s, doc({{u"groups"_s, list({u"groupA"_s})}}), Denied);
    // The update would otherwise make a users document with nothing but groups in it.
    addRow("placesA", Op::Update, u"users/missingUser"_s, doc({{u"groups"_s, list({u"groupA"_s})}}), Denied);
    addRow("placesB", Op::Update, u"users/employeeA"_s, doc({{u"groups"_s, list({u"groupB"_s})}}), Denied);
    addRow("sneakyPlacesA", Op::Update, u"users/employeeA"_s, doc({{u"groups"_s, list({u"g1"_s, u"g9"_s})}}), Denied);
    addRow("placesB", Op::Update, u"users/employeeB"_s, doc({{u"groups"_s, list({u"groupB"_s})}}), Allowed);

    // events/{id}/availability/{uid}: the parent event's company; each member writes its own
    // answer, one of the two the calendar reads, and never removes it.
    const QVariantMap available = doc({{u"status"_s, u"available"_s}, {u"updatedAt"_s, FieldValue::serverTimestamp()}});
    // Leaves the time out, which is accepted; when a time is given it must be the server's.
    const QVariantMap unavailable = doc({{u"status"_s, u"unavailable"_s}});
    addRow("employeeA", Op::Get, u"events/eventA/availability/employeeA"_s, none, Allowed);
    addRow("employeeB", Op::Get, u"events/eventA/availability/employeeA"_s, none, Denied);
    // No company condition is needed: the event in the path decides whose answers these are.
    addRow("employeeA", Op::Query, u"events/eventA/availability"_s, doc({{u"status"_s, u"available"_s}}), Allowed);
    addRow("employeeB", Op::Query, u"events/eventA/availability"_s, none, Denied);
    // A Set is accepted here, unlike for the profile, as an answer holds nothing that its owner
    // may not write.
    addRow("employeeA", Op::Set, u"events/eventA/availability/employeeA"_s, unavailable, Allowed);
    addRow("employeeA", Op::Update, u"events/eventA/availability/employeeA"_s, doc({{u"status"_s, u"unavailable"_s}}), Allowed);
    addRow("newcomerA", Op::Create, u"events/eventA/availability/newcomerA"_s, available, Allowed);
    addRow("newcomerA", Op::Create, u"events/eventA/availability/newcomerA"_s, doc({{u"status"_s, u"maybe"_s}}), Denied);
    // A boolean is no answer, even though it would convert to a text.
    addRow("newcomerA", Op::Create, u"events/eventA/availability/newcomerA"_s, doc({{u"status"_s, true}}), Denied);
    addRow("newcomerA", Op::Create, u"events/eventA/availability/newcomerA"_s, doc({{u"available"_s, true}}), Denied);
    // Deleting the only field that matters would leave an answer without a value, which amounts to
    // removing it.
    addRow("employeeA", Op::Update, u"events/eventA/availability/employeeA"_s, doc({{u"status"_s, FieldValue::deleteField()}}), Denied);
    addRow("newcomerA", Op::Create, u"events/eventA/availability/newcomerA"_s,
           doc({{u"status"_s, u"available"_s}, {u"companyId"_s, u"B"_s}}), Denied);
    // The id of the document is the person who answers, and it is not the caller.
    addRow("newcomerA", Op::Set, u"events/eventA/availability/employeeA"_s, unavailable, Denied);
    addRow("employeeB", Op::Create, u"events/eventA/availability/employeeB"_s, available, Denied);
    // With no event there is no company, so even an answer under the caller's own id is refused.
    addRow("employeeA", Op::Create, u"events/missing/availability/employeeA"_s, available, Denied);
    // Only the answer's own fields, its time the server's.
    addRow("newcomerA", Op::Create, u"events/eventA/availability/newcomerA"_s,
           doc({{u"status"_s, u"available"_s}, {u"updatedAt"_s, stamp()}}), Denied);
    // A time far from the present is refused like a client's current time: only the sentinel
    // passes.
    addRow("employeeA", Op::Update, u"events/eventA/availability/employeeA"_s,
           doc({{u"status"_s, u"available"_s}, {u"updatedAt"_s, QVariant::fromValue(Timestamp::fromMicros(0))}}), Denied);
    // The engine row shows that the sentinel is judged before it is resolved and is stored as the
    // commit's time.
    addRow("employeeA", Op::Update, u"events/eventA/availability/employeeA"_s,
           doc({{u"status"_s, u"available"_s}, {u"updatedAt"_s, FieldValue::serverTimestamp()}}), Allowed, Route::Engine);
    addRow("newcomerA", Op::Create, u"events/eventA/availability/newcomerA"_s,
           doc({{u"status"_s, u"available"_s}, {u"note"_s, QString(900, u'x')}}), Denied);
    // Even the right company is refused, because the field does not belong to an answer.
    addRow("newcomerA", Op::Create, u"events/eventA/availability/newcomerA"_s,
           doc({{u"status"_s, u"available"_s}, {u"companyId"_s, u"A"_s}}), Denied);
    addRow("employeeA", Op::Delete, u"events/eventA/availability/employeeA"_s, none, Denied);
    addRow("adminA", Op::Delete, u"events/eventA/availability/employeeA"_s, none, Denied);

    // events: written by the company's administrators and its members who hold "calendar.manage";
    // meeting points by those who hold "meeting_organization.manage".
    const QVariantMap eventA = doc({{u"companyId"_s, u"A"_s}, {u"title"_s, u"Sopralluogo"_s}, {u"start"_s, stamp()}});
    // A meeting without coordinates is accepted, as a place is.
    const QVariantMap meetingA = doc({{u"companyId"_s, u"A"_s}, {u"eventId"_s, u"eventA"_s},
                                      {u"meetingPointLat"_s, QVariant()}, {u"meetingTime"_s, stamp()}});
    // Three sources again: the key from a role document, the role in the profile, and a claim.
    for (const char *planner : {"plannerA", "adminA", "claimAdminA"}) {
        addRow(planner, Op::Create, u"events/new"_s, eventA, Allowed);
        addRow(planner, Op::Update, u"events/eventA"_s, doc({{u"title"_s, u"Altro"_s}}), Allowed);
        addRow(planner, Op::Delete, u"events/eventA"_s, none, Allowed);
        addRow(planner, Op::Create, u"events/new"_s, company(u"B"_s), Denied);
        // Moving an event to B is refused although the writer manages it in A.
        addRow(planner, Op::Update, u"events/eventA"_s, company(u"B"_s), Denied);
        addRow(planner, Op::Delete, u"events/eventB"_s, none, Denied);
    }
    // Each of these lacks something else: meetingsA has the key for meetings instead of the
    // calendar, placesA the one for places, and the sneaky planner's key belongs to company B.
    for (const char *other : {"employeeA", "meetingsA", "sneakyPlannerA", "placesA", "employeeB"}) {
        addRow(other, Op::Create, u"events/new"_s, eventA, Denied);
        addRow(other, Op::Update, u"events/eventA"_s, doc({{u"title"_s, u"Altro"_s}}), Denied);
        addRow(other, Op::Delete, u"events/eventA"_s, none, Denied);
    }
    for (const char *organiser : {"meetingsA", "adminA"}) {
        addRow(organiser, Op::Create, u"meeting_organizations/new"_s, meetingA, Allowed);
        addRow(organiser, Op::Update, u"meeting_organizations/meetingA"_s, doc({{u"eventName"_s, u"Altro"_s}}), Allowed);
        addRow(organiser, Op::Delete, u"meeting_organizations/meetingA"_s, none, Allowed);
        addRow(organiser, Op::Create, u"meeting_organizations/new"_s, company(u"B"_s), Denied);
        addRow(organiser, Op::Delete, u"meeting_organizations/meetingB"_s, none, Denied);
        addRow(organiser, Op::Update, u"meeting_organizations/meetingA"_s, company(u"B"_s), Denied);
    }
    // The two keys do not stand in for one another: the planner, who writes events, may not touch
    // a meeting point.
    for (const char *other : {"employeeA", "plannerA", "employeeB"}) {
        addRow(other, Op::Create, u"meeting_organizations/new"_s, meetingA, Denied);
        addRow(other, Op::Update, u"meeting_organizations/meetingA"_s, doc({{u"eventName"_s, u"Altro"_s}}), Denied);
        addRow(other, Op::Delete, u"meeting_organizations/meetingA"_s, none, Denied);
    }
    addRow("employeeA", Op::Query, u"meeting_organizations"_s, company(u"A"_s), Allowed);
    addRow("employeeA", Op::Query, u"meeting_organizations"_s, company(u"B"_s), Denied);
    addRow("employeeB", Op::Get, u"meeting_organizations/meetingA"_s, none, Denied);
    // The meeting page's query for a user's groups keeps the company boundary: the groups alone
    // open nothing, whoever names them.
    addRow("employeeA", Op::Query, u"meeting_organizations"_s,
           doc({{u"companyId"_s, u"A"_s}, {u"groupIds"_s, list({u"g1"_s, u"g2"_s})}}), Allowed);
    // The same group as above without the company condition: a group id says nothing about the
    // company it belongs to.
    addRow("employeeA", Op::Query, u"meeting_organizations"_s, doc({{u"groupIds"_s, list({u"g1"_s})}}), Denied);
    addRow("employeeB", Op::Query, u"meeting_organizations"_s,
           doc({{u"companyId"_s, u"A"_s}, {u"groupIds"_s, list({u"g1"_s})}}), Denied);
    addRow("employeeA", Op::Query, u"events"_s, company(u"A"_s), Allowed);
    addRow("employeeA", Op::Query, u"events"_s, none, Denied);
    // Colleagues' names by id, only within the company.
    addRow("employeeA", Op::Query, u"users"_s,
           doc({{u"companyId"_s, u"A"_s}, {u"__name__"_s, list({u"adminA"_s, u"employeeB"_s})}}), Allowed);
    // employeeB is in the list and works for B. With the company condition in the row above, the
    // AND keeps that person out of the result; without it the profile would be returned.
    addRow("employeeA", Op::Query, u"users"_s, doc({{u"__name__"_s, list({u"adminA"_s, u"employeeB"_s})}}), Denied);
    addRow("employeeB", Op::Query, u"users"_s, doc({{u"companyId"_s, u"A"_s}, {u"__name__"_s, list({u"adminA"_s})}}), Denied);

    // Records members keep within their company.
    addRow("employeeA", Op::Create, u"clients/new"_s, company(u"A"_s), Allowed);
    addRow("employeeA", Op::Create, u"clients/new"_s, company(u"B"_s), Denied);
    // Any member may edit clients, but giving one away to company B is refused.
    addRow("employeeA", Op::Update, u"clients/clientA"_s, company(u"B"_s), Denied);
    addRow("employeeA", Op::Update, u"clients/clientB"_s, doc({{u"name"_s, u"Altro"_s}}), Denied);
    // Clients are deleted by ordinary members too; no key is asked for.
    addRow("employeeA", Op::Delete, u"clients/clientA"_s, none, Allowed);
    addRow("employeeB", Op::Delete, u"clients/clientA"_s, none, Denied);
    addRow("employeeA", Op::Query, u"clients"_s, company(u"A"_s), Allowed);
    addRow("employeeA", Op::Query, u"clients"_s, company(u"B"_s), Denied);
    // A query by content alone could match clients of other companies, so the company must be
    // named.
    addRow("employeeA", Op::Query, u"clients"_s, doc({{u"name"_s, u"Bar Roma"_s}}), Denied);

    // assignedAreas: drawn by those who manage the company's employees, for one of its people,
    // in their own name and at the server's time; then the employee records statuses alone and
    // removes an area only a year after its assignment, by the server's clock.
    const auto area = [&](const char *by, QVariantMap changes) {
        // An assignment that passes for an author without an e-mail address; a row lists only what
        // it changes. The author is a parameter because it must be the caller.
        QVariantMap fields{{u"companyId"_s, u"A"_s}, {u"employeeId"_s, u"employeeA"_s},
                           {u"employeeName"_s, u"Anna"_s}, {u"streets"_s, list({u"Via Roma"_s})},
                           {u"createdAt"_s, FieldValue::serverTimestamp()}, {u"createdBy"_s, QString::fromLatin1(by)},
                           {u"createdByEmail"_s, QVariant::fromValue(nullptr)}};
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            fields.insert(it.key(), it.value());
        return fields;
    };
    // The nesting is street, then house number, then status.
    const QVariantMap statuses = doc({{u"streetStatuses"_s, doc({{u"Via Roma"_s, doc({{u"1"_s, u"venduto"_s}})}})}});
    addRow("adminA", Op::Create, u"assignedAreas/new"_s, area("adminA", {}), Allowed);
    addRow("staffMailA", Op::Create, u"assignedAreas/new"_s,
           area("staffA", {{u"createdByEmail"_s, u"staff@a.example"_s}}), Allowed, Route::Engine);
    // The token has no address, and the null in the default fields agrees with that.
    addRow("staffA", Op::Create, u"assignedAreas/new"_s, area("staffA", {}), Allowed);
    addRow("staffMailA", Op::Create, u"assignedAreas/new"_s,
           area("staffA", {{u"createdByEmail"_s, u"staff@a.example"_s}}), Allowed);
    addRow("staffMailA", Op::Create, u"assignedAreas/new"_s,
           area("staffA", {{u"createdByEmail"_s, u"altri@a.example"_s}}), Denied);
    // The token does have an address here, so leaving it null is refused: the record must show it.
    addRow("staffMailA", Op::Create, u"assignedAreas/new"_s, area("staffA", {}), Denied);
    addRow("employeeA", Op::Create, u"assignedAreas/new"_s, area("employeeA", {}), Denied);
    // The key for places is not the one for employees, which staffA holds in its own permissions.
    addRow("placesA", Op::Create, u"assignedAreas/new"_s, area("placesA", {}), Denied);
    addRow("adminA", Op::Create, u"assignedAreas/new"_s, area("employeeA", {}), Denied);
    addRow("adminA", Op::Create, u"assignedAreas/new"_s, area("adminA", {{u"companyId"_s, u"B"_s}}), Denied);
    // The person must work for the company: employeeB works for B, and the ghost of the next row
    // has no users document.
    addRow("adminA", Op::Create, u"assignedAreas/new"_s, area("adminA", {{u"employeeId"_s, u"employeeB"_s}}), Denied);
    addRow("adminA", Op::Create, u"assignedAreas/new"_s, area("adminA", {{u"employeeId"_s, u"ghost"_s}}), Denied);
    addRow("adminA", Op::Create, u"assignedAreas/new"_s, area("adminA", {{u"createdAt"_s, u"ieri"_s}}), Denied);
    // Dated two years back, the area could be removed by the employee at once, as the wait of a
    // year would already be over.
    addRow("adminA", Op::Create, u"assignedAreas/new"_s, area("adminA", {{u"createdAt"_s, daysAgo(730)}}), Denied);
    // Dated in the year 9999, the area would stay closed to removal for good.
    addRow("adminA", Op::Create, u"assignedAreas/new"_s,
           area("adminA", {{u"createdAt"_s, QVariant::fromValue(Timestamp::fromDateTime(QDateTime(QDate(9999, 1, 1), QTime(0, 0), Qt::UTC)))}}),
           Denied);
    addRow("adminA", Op::Create, u"assignedAreas/new"_s, area("adminA", {}), Allowed, Route::Engine);
    // An area starts without statuses; they are the employee's to record later.
    addRow("adminA", Op::Create, u"assignedAreas/new"_s, area("adminA", statuses), Denied);
    // root has no company, so there is none in whose name to assign, and the super rights do not
    // replace it.
    addRow("root", Op::Create, u"assignedAreas/new"_s, area("root", {}), Denied);
    addRow("employeeA", Op::Get, u"assignedAreas/areaA"_s, none, Allowed);
    addRow("adminA", Op::Get, u"assignedAreas/areaA"_s, none, Allowed);
    addRow("staffA", Op::Get, u"assignedAreas/areaA"_s, none, Allowed);
    // A colleague in the same company does not see the area; the employee, the administrator and
    // the holder of employees.manage do.
    addRow("newcomerA", Op::Get, u"assignedAreas/areaA"_s, none, Denied);
    addRow("employeeB", Op::Get, u"assignedAreas/areaA"_s, none, Denied);
    addRow("employeeA", Op::Query, u"assignedAreas"_s, doc({{u"employeeId"_s, u"employeeA"_s}}), Allowed);
    addRow("employeeA", Op::Query, u"assignedAreas"_s, doc({{u"employeeId"_s, u"employeeA"_s}}), Allowed, Route::Engine);
    addRow("employeeA", Op::Query, u"assignedAreas"_s, doc({{u"employeeId"_s, u"newcomerA"_s}}), Denied);
    // The company condition would return the colleagues' areas as well, so an employee has to ask
    // by the own uid.
    addRow("employeeA", Op::Query, u"assignedAreas"_s, company(u"A"_s), Denied);
    addRow("adminA", Op::Query, u"assignedAreas"_s, company(u"A"_s), Allowed);
    addRow("adminA", Op::Query, u"assignedAreas"_s, company(u"B"_s), Denied);
    addRow("employeeA", Op::Update, u"assignedAreas/areaA"_s, statuses, Allowed);
    addRow("employeeA", Op::Update, u"assignedAreas/areaA"_s, statuses, Allowed, Route::Engine);
    // The field must be a map; a text in its place is refused.
    addRow("employeeA", Op::Update, u"assignedAreas/areaA"_s, doc({{u"streetStatuses"_s, u"tutto"_s}}), Denied);
    // Statuses only for the area's own streets and house numbers, with the four values.
    const auto statusOf = [](const QString &street, const QString &number, const QVariant &status) {
        // Builds one status for one house number, so each row below can be wrong in a single
        // point.
        return doc({{u"streetStatuses"_s, doc({{street, doc({{number, status}})}})}});
    };
    // The seeded area holds Via Roma only.
    addRow("employeeA", Op::Update, u"assignedAreas/areaA"_s, statusOf(u"Via Milano"_s, u"1"_s, u"venduto"_s), Denied);
    addRow("employeeA", Op::Update, u"assignedAreas/areaA"_s, statusOf(u"Via Roma"_s, u"1"_s, u"rubato"_s), Denied);
    // A status is a text; a number is refused whatever it might stand for.
    addRow("employeeA", Op::Update, u"assignedAreas/areaA"_s, statusOf(u"Via Roma"_s, u"1"_s, qint64(1)), Denied);
    // areaA lists no house numbers for its street, so a default range applies: 101 is past its end
    // and 100, in the next row, is still inside.
    addRow("employeeA", Op::Update, u"assignedAreas/areaA"_s, statusOf(u"Via Roma"_s, u"101"_s, u"venduto"_s), Denied);
    addRow("employeeA", Op::Update, u"assignedAreas/areaA"_s, statusOf(u"Via Roma"_s, u"100"_s, u"interessato"_s), Allowed);
    addRow("employeeA", Op::Update, u"assignedAreas/areaA"_s, statusOf(u"Via Roma"_s, u"7"_s, u"presente"_s), Allowed, Route::Engine);
    addRow("employeeA", Op::Update, u"assignedAreas/areaA"_s, statusOf(u"Via Milano"_s, u"7"_s, u"presente"_s), Denied, Route::Engine);
    // This area does list its numbers, 12B and 14. The list replaces the default range: 12B passes
    // although it is no plain number, and 1 is refused in the next row although it would pass in
    // areaA.
    addRow("employeeA", Op::Update, u"assignedAreas/areaCivics"_s, statusOf(u"Corso Po"_s, u"12B"_s, u"assente"_s), Allowed);
    addRow("employeeA", Op::Update, u"assignedAreas/areaCivics"_s, statusOf(u"Corso Po"_s, u"1"_s, u"assente"_s), Denied);
    addRow("employeeA", Op::Update, u"assignedAreas/areaA"_s, doc({{u"city"_s, u"Altrove"_s}}), Denied);
    // Passing the area on to a colleague would be an assignment, which is not the employee's to
    // make.
    addRow("employeeA", Op::Update, u"assignedAreas/areaA"_s, doc({{u"employeeId"_s, u"newcomerA"_s}}), Denied);
    addRow("newcomerA", Op::Update, u"assignedAreas/areaA"_s, statuses, Denied);
    // Who assigns an area does not record its results: even the administrator is refused.
    addRow("adminA", Op::Update, u"assignedAreas/areaA"_s, statuses, Denied);
    // Assigned 400 days ago, so the year is over; areaA, ten days old, is refused below.
    addRow("employeeA", Op::Delete, u"assignedAreas/areaOld"_s, none, Allowed);
    addRow("employeeA", Op::Delete, u"assignedAreas/areaOld"_s, none, Allowed, Route::Engine);
    addRow("employeeA", Op::Delete, u"assignedAreas/areaA"_s, none, Denied);
    // No time of assignment is stored, so it cannot be shown that a year has passed, and the
    // removal is refused.
    addRow("employeeA", Op::Delete, u"assignedAreas/areaUndated"_s, none, Denied);
    addRow("newcomerA", Op::Delete, u"assignedAreas/areaOld"_s, none, Denied);
    addRow("adminA", Op::Delete, u"assignedAreas/areaOld"_s, none, Denied);
    // Sample products: whole stock, never below zero; a rename leaves the stock alone.
    const auto product = [](const QString &companyId, qint64 quantity) {
        // The quantity is a whole number by type here; the row that needs a fraction builds its
        // own document.
        return doc({{u"companyId"_s, companyId}, {u"name"_s, u"Crema"_s}, {u"quantity"_s, quantity}});
    };
    // Zero is a valid stock, -1 in the next row is not.
    addRow("employeeA", Op::Create, u"sample_products/new"_s, product(u"A"_s, 0), Allowed);
    addRow("employeeA", Op::Create, u"sample_products/new"_s, product(u"A"_s, -1), Denied);
    // The largest accepted stock is a million pieces, inclusive; one more is refused in the next
    // row.
    addRow("employeeA", Op::Create, u"sample_products/new"_s, product(u"A"_s, 1'000'000), Allowed);
    addRow("employeeA", Op::Create, u"sample_products/new"_s, product(u"A"_s, 1'000'001), Denied);
    addRow("employeeA", Op::Create, u"sample_products/new"_s, product(u"A"_s, std::numeric_limits<qint64>::max()), Denied);
    // Stock is counted in whole pieces, so 2.5 is refused for its type and not for its size.
    addRow("employeeA", Op::Create, u"sample_products/new"_s, doc({{u"companyId"_s, u"A"_s}, {u"quantity"_s, 2.5}}), Denied);
    addRow("employeeA", Op::Create, u"sample_products/new"_s, product(u"B"_s, 3), Denied);
    // The new content names the caller's company, but the stored product belongs to B. Judging
    // only the new content would let a Set take over a foreign product.
    addRow("employeeA", Op::Set, u"sample_products/productB"_s, product(u"A"_s, 3), Denied);
    // The rename runs on the engine, since only a commit compares the stock with the ledger: a
    // product whose quantity does not change needs no entry.
    addRow("employeeA", Op::Update, u"sample_products/productA"_s, doc({{u"name"_s, u"Crema viso"_s}}), Allowed, Route::Engine);
    addRow("employeeA", Op::Update, u"sample_products/productA"_s, doc({{u"companyId"_s, u"B"_s}}), Denied);
    addRow("employeeA", Op::Delete, u"sample_products/productA"_s, none, Allowed);
    addRow("employeeB", Op::Delete, u"sample_products/productA"_s, none, Denied);
    addRow("employeeA", Op::Query, u"sample_products"_s, company(u"B"_s), Denied);
    // The ledger is written with the stock (see stockMovesWithItsLedgerEntry) and kept.
    const auto entry = [](const QString &companyId, qint64 quantity, qint64 type) {
        // The type goes with the sign of the quantity: 0 with a positive one and 1 with a negative
        // one, as the next four rows show.
        return doc({{u"companyId"_s, companyId}, {u"productId"_s, u"productA"_s}, {u"quantity"_s, quantity}, {u"type"_s, type}});
    };
    // Allowed on its own, because the direct route judges a single write. The agreement with the
    // product's stock belongs to the whole commit and is tested by the engine row below.
    addRow("employeeA", Op::Create, u"warehouse_entries/new"_s, entry(u"A"_s, 2, 0), Allowed);
    addRow("employeeA", Op::Create, u"warehouse_entries/new"_s, entry(u"A"_s, -2, 1), Allowed);
    addRow("employeeA", Op::Create, u"warehouse_entries/new"_s, entry(u"A"_s, -2, 0), Denied);
    addRow("employeeA", Op::Create, u"warehouse_entries/new"_s, entry(u"A"_s, 2, 1), Denied);
    // A type other than 0 and 1 is refused even with a quantity that would suit one of them.
    addRow("employeeA", Op::Create, u"warehouse_entries/new"_s, entry(u"A"_s, 2, 2), Denied);
    addRow("employeeA", Op::Create, u"warehouse_entries/new"_s, entry(u"B"_s, 2, 0), Denied);
    // The same entry that passed on the direct route is refused at the commit, as no change of the
    // product's stock comes with it.
    addRow("employeeA", Op::Create, u"warehouse_entries/new"_s, entry(u"A"_s, 2, 0), Denied, Route::Engine);
    // Entries are neither changed nor deleted by members, or the ledger would stop explaining the
    // stock.
    addRow("employeeA", Op::Update, u"warehouse_entries/entryA"_s, doc({{u"notes"_s, u"altro"_s}}), Denied);
    addRow("employeeA", Op::Delete, u"warehouse_entries/entryA"_s, none, Denied);
    addRow("employeeA", Op::Get, u"warehouse_entries/entryA"_s, none, Allowed);
    addRow("employeeA", Op::Create, u"warehouse_entries/new"_s, entry(u"A"_s, 1'000'001, 0), Denied);
    // The smallest qint64 has no positive counterpart, so a check that negates the quantity to
    // compare it with the bound would overflow. The row makes sure that the bound holds there too.
    addRow("employeeA", Op::Create, u"warehouse_entries/new"_s, entry(u"A"_s, std::numeric_limits<qint64>::min(), 1), Denied);
    // A missing record reads as another company's: nobody learns which ids exist.
    for (const QString &collection : {u"sample_products"_s, u"clients"_s, u"appointments"_s, u"warehouse_entries"_s}) {
        addRow("employeeA", Op::Get, collection + u"/missing"_s, none, Denied);
        addRow("stranger", Op::Get, collection + u"/missing"_s, none, Denied);
    }
    addRow("employeeB", Op::Get, u"sample_products/productA"_s, none, Denied);
    addRow("employeeB", Op::Get, u"warehouse_entries/entryA"_s, none, Denied);
    addRow("employeeA", Op::Create, u"exportTemplates/new"_s, company(u"B"_s), Denied);

    // studios: the token's studio, while the studio's member document is there; whatever else
    // the caller is.
    addRow("studioS1", Op::Get, u"studios/S1"_s, none, Allowed);
    // The token still claims the studio, but the member document is gone, and that is what counts.
    addRow("exS1", Op::Get, u"studios/S1"_s, none, Denied);
    addRow("studioS1", Op::Update, u"studios/S1"_s, doc({{u"name"_s, u"Nuovo"_s}}), Denied);
    // What lies below the studio without a rule of its own, such as a project, is not open to
    // writing by members.
    addRow("studioS1", Op::Update, u"studios/S1/projects/p1"_s, doc({{u"name"_s, u"Nuovo"_s}}), Denied);
    addRow("studioS1", Op::Get, u"studios/S2"_s, none, Denied);
    addRow("studioS1", Op::Query, u"studios"_s, none, Denied);
    addRow("adminA", Op::Get, u"studios/S1"_s, none, Denied);
    // Super rights over companies do not reach into a studio.
    addRow("root", Op::Get, u"studios/S1"_s, none, Denied);
    // The team: read by the members, written by the owners (a collaborator never promotes
    // themselves, whatever the token says).
    const QVariantMap collaborator = doc({{u"uid"_s, u"x"_s}, {u"role"_s, u"collaborator"_s}});
    addRow("studioS1", Op::Query, u"studios/S1/members"_s, none, Allowed);
    // This member is found under the e-mail address given by the token's claim, not under the uid.
    addRow("mailS1", Op::Query, u"studios/S1/members"_s, none, Allowed);
    addRow("exS1", Op::Query, u"studios/S1/members"_s, none, Denied);
    addRow("studioS1", Op::Set, u"studios/S1/members/x"_s, collaborator, Denied);
    // The stored role is collaborator, and it outweighs the owner in the token; the write would
    // have made the claim true.
    addRow("claimOwnerS1", Op::Update, u"studios/S1/members/studioUser"_s, doc({{u"role"_s, u"owner"_s}}), Denied);
    addRow("ownerS1", Op::Set, u"studios/S1/members/x"_s, collaborator, Allowed);
    addRow("ownerS1", Op::Delete, u"studios/S1/members/studioUser"_s, none, Allowed);
    // An owner's right ends at the own studio.
    addRow("ownerS2", Op::Set, u"studios/S1/members/x"_s, collaborator, Denied);
    addRow("ownerS1", Op::Set, u"studios/S1/members/x"_s, collaborator, Allowed, Route::Engine);
    addRow("studioS1", Op::Delete, u"studios/S1/members/ownerS1"_s, none, Denied, Route::Engine);
    // Mappings by the members; the export log only by the server.
    addRow("studioS1", Op::Set, u"studios/S1/mappings/A"_s, doc({{u"mapping"_s, doc({{u"ORD"_s, u"02"_s}})}}), Allowed);
    // A payroll program reads short codes: a mapping holds nothing longer.
    addRow("studioS1", Op::Set, u"studios/S1/mappings/A"_s, doc({{u"mapping"_s, doc({{u"ORD"_s, QString(16, u'9')}})}}), Allowed);
    // A code may have 16 characters, as in the row above, and not 17.
    addRow("studioS1", Op::Set, u"studios/S1/mappings/A"_s, doc({{u"mapping"_s, doc({{u"ORD"_s, QString(17, u'9')}})}}), Denied);
    // The names on the other side are bounded as well; 65 characters are too many.
    addRow("studioS1", Op::Set, u"studios/S1/mappings/A"_s, doc({{u"mapping"_s, doc({{QString(65, u'O'), u"01"_s}})}}), Denied);
    // A code is a text: a number would lose leading zeros such as the one in 01.
    addRow("studioS1", Op::Set, u"studios/S1/mappings/A"_s, doc({{u"mapping"_s, doc({{u"ORD"_s, qint64(1)}})}}), Denied);
    addRow("studioS1", Op::Set, u"studios/S1/mappings/A"_s, doc({{u"mapping"_s, u"ORD=01"_s}}), Denied);
    addRow("exS1", Op::Set, u"studios/S1/mappings/A"_s, doc({{u"mapping"_s, QVariantMap()}}), Denied);
    addRow("ownerS2", Op::Get, u"studios/S1/mappings/A"_s, none, Denied);
    addRow("studioS1", Op::Query, u"studios/S1/exportLogs"_s, none, Allowed);
    addRow("studioS1", Op::Create, u"studios/S1/exportLogs/x"_s, doc({{u"period"_s, u"2025-04"_s}}), Denied);
    // Not even an owner removes a line of the log; members can only read it.
    addRow("ownerS1", Op::Delete, u"studios/S1/exportLogs/log1"_s, none, Denied);
    // Links: the studio side by the studio's owners or the company's administrators; the
    // company side, the company's grant, only by its administrators (a studio may end it).
    // Only the company's side makes a link: a studio changes or ends the side of a company that
    // linked it, and makes none for a company that never did.
    addRow("ownerS1", Op::Set, u"studios/S1/companyLinks/B"_s, doc({{u"active"_s, true}}), Denied);
    // On the engine too, a studio cannot open a link by itself, because companies/B/studioLinks/S1
    // does not exist.
    addRow("ownerS1", Op::Set, u"studios/S1/companyLinks/B"_s, doc({{u"active"_s, true}}), Denied, Route::Engine);
    // Company A has linked this studio in the seed, through companies/A/studioLinks/S1, so the
    // owner may change the studio's side.
    addRow("ownerS1", Op::Update, u"studios/S1/companyLinks/A"_s, doc({{u"active"_s, true}}), Allowed);
    addRow("ownerS1", Op::Delete, u"studios/S1/companyLinks/A"_s, none, Allowed);
    addRow("studioS1", Op::Set, u"studios/S1/companyLinks/B"_s, doc({{u"active"_s, true}}), Denied);
    // The administrator of A may write the side that names A in a studio to which they do not
    // belong, but not the one that names B, as the next row checks.
    addRow("adminA", Op::Set, u"studios/S2/companyLinks/A"_s, doc({{u"active"_s, true}}), Allowed);
    addRow("adminA", Op::Set, u"studios/S2/companyLinks/B"_s, doc({{u"active"_s, true}}), Denied);
    addRow("studioS1", Op::Get, u"studios/S1/companyLinks/A"_s, none, Allowed);
    addRow("adminA", Op::Set, u"companies/A/studioLinks/S2"_s, doc({{u"studioId"_s, u"S2"_s}}), Allowed);
    addRow("employeeA", Op::Set, u"companies/A/studioLinks/S2"_s, doc({{u"studioId"_s, u"S2"_s}}), Denied);
    // The studio's owner cannot write the company's grant, even where it already exists; ending it
    // is allowed further down.
    addRow("ownerS1", Op::Set, u"companies/A/studioLinks/S1"_s, doc({{u"studioId"_s, u"S1"_s}}), Denied);
    addRow("ownerS1", Op::Set, u"companies/B/studioLinks/S1"_s, doc({{u"studioId"_s, u"S1"_s}}), Denied);
    addRow("ownerS1", Op::Delete, u"companies/A/studioLinks/S1"_s, none, Allowed);
    // Ending the link takes an owner; a collaborator may only read it.
    addRow("studioS1", Op::Delete, u"companies/A/studioLinks/S1"_s, none, Denied);
    addRow("employeeA", Op::Query, u"companies/A/studioLinks"_s, none, Allowed);
    addRow("studioS1", Op::Get, u"companies/A/studioLinks/S1"_s, none, Allowed);
    // A member reads the one link that names the own studio, as in the row above. A list would
    // show the company's links with other studios.
    addRow("studioS1", Op::Query, u"companies/A/studioLinks"_s, none, Denied);
    // Templates: global ones read by every studio and written by none; a studio's own by its
    // members; another studio's never.
    const QVariant nothing = QVariant::fromValue(nullptr);
    // Null stands for a global template. The list holds only null and the caller's studio, so each
    // template it can return is one the caller may read.
    addRow("studioS1", Op::Query, u"exportTemplates"_s, doc({{u"studioId"_s, QVariantList{nothing, u"S1"_s}}}), Allowed);
    addRow("studioS1", Op::Query, u"exportTemplates"_s, doc({{u"studioId"_s, nothing}}), Allowed);
    addRow("studioS1", Op::Query, u"exportTemplates"_s, doc({{u"studioId"_s, QVariantList{nothing, u"S2"_s}}}), Denied);
    // Joined by OR, the name would also match other studios' templates.
    addRow("studioS1", Op::QueryAny, u"exportTemplates"_s, doc({{u"studioId"_s, u"S1"_s}, {u"name"_s, u"x"_s}}), Denied);
    addRow("studioS1", Op::Query, u"exportTemplates"_s, none, Denied);
    addRow("exS1", Op::Query, u"exportTemplates"_s, doc({{u"studioId"_s, u"S1"_s}}), Denied);
    // Global templates are for studios, not for everyone: a company's employee gets none.
    addRow("employeeA", Op::Query, u"exportTemplates"_s, doc({{u"studioId"_s, nothing}}), Denied);
    addRow("studioS1", Op::Get, u"exportTemplates/global"_s, none, Allowed);
    addRow("studioS1", Op::Get, u"exportTemplates/tplS1"_s, none, Allowed);
    addRow("studioS1", Op::Get, u"exportTemplates/tplS2"_s, none, Denied);
    addRow("exS1", Op::Get, u"exportTemplates/global"_s, none, Denied);
    addRow("studioS1", Op::Create, u"exportTemplates/new"_s, doc({{u"studioId"_s, u"S1"_s}}), Allowed);
    addRow("studioS1", Op::Create, u"exportTemplates/new"_s, doc({{u"studioId"_s, u"S2"_s}}), Denied);
    // A template without a studio would be a global one, and those are not made by members.
    addRow("studioS1", Op::Create, u"exportTemplates/new"_s, doc({{u"studioId"_s, nothing}}), Denied);
    addRow("studioS1", Op::Update, u"exportTemplates/tplS1"_s, doc({{u"name"_s, u"Rinominato"_s}}), Allowed);
    // Moving a template to another studio is refused, though its content is the caller's to edit.
    addRow("studioS1", Op::Update, u"exportTemplates/tplS1"_s, doc({{u"studioId"_s, u"S2"_s}}), Denied);
    addRow("studioS1", Op::Update, u"exportTemplates/global"_s, doc({{u"name"_s, u"Mio"_s}}), Denied);
    addRow("studioS1", Op::Delete, u"exportTemplates/global"_s, none, Denied);
    addRow("studioS1", Op::Delete, u"exportTemplates/tplS1"_s, none, Allowed);
    addRow("ownerS2", Op::Delete, u"exportTemplates/tplS1"_s, none, Denied);
    // The super administrator is refused like a member: global templates belong to no caller of
    // this group.
    addRow("root", Op::Update, u"exportTemplates/global"_s, doc({{u"name"_s, u"Mio"_s}}), Denied);

    // Files.
    addRow("server", Op::Upload, u"anything/at/all.bin"_s, none, Allowed);
    addRow("adminA", Op::Upload, u"companies/A/logo.png"_s, none, Allowed);
    addRow("employeeA", Op::Upload, u"companies/A/logo.png"_s, none, Denied);
    addRow("adminA", Op::Upload, u"companies/B/logo.png"_s, none, Denied);
    // The super administrator may place a logo for a company to which they do not belong.
    addRow("root", Op::Upload, u"companies/B/logo.png"_s, none, Allowed);
    addRow("employeeA", Op::Upload, u"users/employeeA/profile.jpg"_s, none, Allowed);
    // The limit is inclusive: exactly maxBytes pass, and one byte more is refused in the next row.
    addRow("employeeA", Op::Upload, u"users/employeeA/profile.jpg"_s, doc({{u"size"_s, maxBytes}}), Allowed);
    addRow("employeeA", Op::Upload, u"users/employeeA/profile.jpg"_s, doc({{u"size"_s, maxBytes + 1}}), Denied);
    addRow("employeeA", Op::Upload, u"users/adminA/profile.jpg"_s, none, Denied);
    // The path begins in the caller's own folder and climbs out of it with a dot-dot segment, so
    // comparing the beginning of the path would not be enough.
    addRow("employeeA", Op::Upload, u"users/employeeA/../adminA/profile.jpg"_s, none, Denied);
    addRow("adminA", Op::Upload, u"users/employeeA/certificates/c1.jpg"_s, none, Allowed);
    addRow("adminA", Op::Upload, u"users/employeeB/profile.jpg"_s, none, Denied);
    addRow("employeeA", Op::Upload, u"workSessions/wsA1/receipt.jpg"_s, none, Allowed);
    // The session is ninety days old and its deadline for receipts is over; the active one in the
    // row above still takes them.
    addRow("employeeA", Op::Upload, u"workSessions/wsOld/receipt.jpg"_s, none, Denied);
    addRow("employeeA", Op::Upload, u"workSessions/wsA2/receipt.jpg"_s, none, Denied);
    // Receipts come from the session's owner, so even the company's administrator does not add
    // one.
    addRow("adminA", Op::Upload, u"workSessions/wsA1/receipt.jpg"_s, none, Denied);
    addRow("employeeA", Op::Upload, u"workSessions/missing/receipt.jpg"_s, none, Denied);
    // Fuel and toll receipts: under their company, by its members, a picture or a PDF of at most 10 MiB.
    const qint64 fuelReceiptBytes = 10LL * 1024 * 1024;
    addRow("employeeA", Op::Upload, u"fuel-receipts/A/r1.jpg"_s, none, Allowed);
    // A PDF is accepted for fuel and toll receipts; the photos and car receipts further down take
    // images only.
    addRow("employeeA", Op::Upload, u"toll-receipts/A/r1.pdf"_s, doc({{u"contentType"_s, u"application/pdf"_s}}), Allowed);
    addRow("employeeA", Op::Upload, u"fuel-receipts/A/r1.jpg"_s, doc({{u"size"_s, fuelReceiptBytes}}), Allowed);
    addRow("employeeA", Op::Upload, u"fuel-receipts/A/r1.jpg"_s, doc({{u"size"_s, fuelReceiptBytes + 1}}), Denied);
    // An SVG is an image by name, but it can carry scripts, so it is not among the accepted
    // pictures.
    addRow("employeeA", Op::Upload, u"fuel-receipts/A/r1.svg"_s, doc({{u"contentType"_s, u"image/svg+xml"_s}}), Denied);
    addRow("employeeA", Op::Upload, u"toll-receipts/A/r1.html"_s, doc({{u"contentType"_s, u"text/html"_s}}), Denied);
    addRow("employeeA", Op::Upload, u"fuel-receipts/B/r1.jpg"_s, none, Denied);
    addRow("employeeB", Op::Upload, u"toll-receipts/A/r1.jpg"_s, none, Denied);
    // root has no company, and these folders are for members only.
    addRow("root", Op::Upload, u"toll-receipts/A/r1.jpg"_s, none, Denied);
    // The second segment must be the caller's company; a year is none, and the file of the next
    // row has no company segment at all.
    addRow("employeeA", Op::Upload, u"fuel-receipts/2024/r1.jpg"_s, none, Denied);
    addRow("employeeB", Op::Upload, u"toll-receipts/r1.jpg"_s, none, Denied);
    // The file must lie directly below the company, not in a folder of its own.
    addRow("employeeA", Op::Upload, u"fuel-receipts/A/sub/r1.jpg"_s, none, Denied);
    addRow("stranger", Op::Upload, u"fuel-receipts/A/r1.jpg"_s, none, Denied);
    addRow("anonymous", Op::Upload, u"fuel-receipts/A/r1.jpg"_s, none, Denied);
    // Removing follows the company, like uploading: the path does not tell who uploaded the file.
    addRow("employeeA", Op::RemoveFile, u"fuel-receipts/A/r1.jpg"_s, none, Allowed);
    addRow("employeeB", Op::RemoveFile, u"fuel-receipts/A/r1.jpg"_s, none, Denied);
    addRow("employeeA", Op::Upload, u"other/r1.jpg"_s, none, Denied);
    // Profile and certificate photos under the company: the person's own images, also while a
    // newcomer without a company registers; any image from the company's administrators.
    const QString photos = u"companies/A/profiles/"_s;
    addRow("employeeA", Op::Upload, photos + u"employeeA/profile_1.png"_s, doc({{u"contentType"_s, u"image/png"_s}}), Allowed);
    addRow("employeeA", Op::Upload, photos + u"employeeA/profile_1.pdf"_s, doc({{u"contentType"_s, u"application/pdf"_s}}), Denied);
    addRow("employeeA", Op::Upload, photos + u"adminA/profile_1.jpg"_s, none, Denied);
    // The folder carries the caller's own uid but lies under a company that is not theirs.
    addRow("employeeA", Op::Upload, u"companies/B/profiles/employeeA/profile_1.jpg"_s, none, Denied);
    // A newcomer uploads into a company's folder only through an open invitation of it.
    const QVariantMap invitedToA = doc({{u"inviteToken"_s, u"invito-a"_s}});
    // Without an invitation nothing ties this person to company A, even though the folder has
    // their own uid.
    addRow("stranger", Op::Upload, u"companies/A/certificate_files/nobody/ps_1.jpg"_s, none, Denied);
    addRow("stranger", Op::Upload, u"companies/A/certificate_files/nobody/ps_1.jpg"_s, invitedToA, Allowed);
    addRow("stranger", Op::Upload, u"companies/A/profiles/nobody/profile_1.jpg"_s, invitedToA, Allowed);
    // The invitation is for A and opens no folder of B.
    addRow("stranger", Op::Upload, u"companies/B/profiles/nobody/profile_1.jpg"_s, invitedToA, Denied);
    // This invitation ended yesterday; the token in the next row was never given out.
    addRow("stranger", Op::Upload, u"companies/A/profiles/nobody/profile_1.jpg"_s, doc({{u"inviteToken"_s, u"invito-scaduto"_s}}), Denied);
    addRow("stranger", Op::Upload, u"companies/A/profiles/nobody/profile_1.jpg"_s, doc({{u"inviteToken"_s, u"inventato"_s}}), Denied);
    // The invitation opens the newcomer's own folder, not that of a person already in the company.
    addRow("stranger", Op::Upload, u"companies/A/certificate_files/employeeA/ps_1.jpg"_s, invitedToA, Denied);
    // The caller already belongs to company B, so an invitation of A gives no access to its
    // folders.
    addRow("employeeB", Op::Upload, u"companies/A/profiles/employeeB/profile_1.jpg"_s, invitedToA, Denied);
    // Images only, whoever writes: also the company's administrators.
    addRow("adminA", Op::Upload, u"companies/A/logo.svg"_s, doc({{u"contentType"_s, u"image/svg+xml"_s}}), Denied);
    addRow("adminA", Op::Upload, u"companies/A/logo.html"_s, doc({{u"contentType"_s, u"text/html"_s}}), Denied);
    addRow("adminA", Op::Upload, photos + u"employeeA/profile_2.svg"_s, doc({{u"contentType"_s, u"image/svg+xml"_s}}), Denied);
    // The type carries a parameter after it, which must not hide that it is HTML; the super
    // administrator gets no exception.
    addRow("root", Op::Upload, u"companies/B/logo.html"_s, doc({{u"contentType"_s, u"text/html; charset=utf-8"_s}}), Denied);
    addRow("adminA", Op::Upload, u"companies/A/certificate_files/employeeA/ps_1.jpg"_s, none, Allowed);
    addRow("adminA", Op::Upload, u"companies/B/certificate_files/employeeB/ps_1.jpg"_s, none, Denied);
    addRow("employeeA", Op::RemoveFile, u"users/employeeA/profile.jpg"_s, none, Allowed);
    addRow("employeeA", Op::RemoveFile, u"users/adminA/profile.jpg"_s, none, Denied);
    // Removing a receipt of a colleague's session is refused, as adding one is.
    addRow("employeeA", Op::RemoveFile, u"workSessions/wsA2/receipt.jpg"_s, none, Denied);

    // Car receipts of a session, where the program puts them: the owner, until the deadline of
    // the stored session, images only; the company's admins may remove them.
    const QString receipts = u"companies/A/workSessions/"_s;
    // Ten mebibytes, 10,485,760 bytes, and the bound is inclusive as the two rows that use it
    // show.
    const qint64 receiptBytes = 10LL * 1024 * 1024;
    addRow("employeeA", Op::Upload, receipts + u"wsA1/1717000000000_scontrino.jpg"_s, none, Allowed);
    addRow("employeeA", Op::Upload, receipts + u"wsDone/1717000000000_scontrino.jpg"_s, none, Allowed);
    // The session is thirty days old, but the car was used yesterday, so the file is still in
    // time, as the matching update of the document is.
    addRow("employeeA", Op::Upload, receipts + u"wsCar/1717000000000_pedaggio.png"_s, doc({{u"contentType"_s, u"image/png"_s}}), Allowed);
    addRow("employeeA", Op::Upload, receipts + u"wsOld/1717000000000_scontrino.jpg"_s, none, Denied);
    // Unlike the fuel receipts, a session's receipts may not be PDFs.
    addRow("employeeA", Op::Upload, receipts + u"wsDone/1717000000000_nota.pdf"_s, doc({{u"contentType"_s, u"application/pdf"_s}}), Denied);
    addRow("employeeA", Op::Upload, receipts + u"wsDone/1717000000000_x.svg"_s, doc({{u"contentType"_s, u"image/svg+xml"_s}}), Denied);
    addRow("employeeA", Op::Upload, receipts + u"wsDone/1717000000000_x.jpg"_s, doc({{u"size"_s, receiptBytes}}), Allowed);
    addRow("employeeA", Op::Upload, receipts + u"wsDone/1717000000000_x.jpg"_s, doc({{u"size"_s, receiptBytes + 1}}), Denied);
    // The session belongs to company A, so a path that puts it under B is refused even to its
    // owner.
    addRow("employeeA", Op::Upload, u"companies/B/workSessions/wsDone/1717000000000_x.jpg"_s, none, Denied);
    addRow("employeeA", Op::Upload, receipts + u"wsA2/1717000000000_x.jpg"_s, none, Denied);
    addRow("employeeA", Op::Upload, receipts + u"missing/1717000000000_x.jpg"_s, none, Denied);
    // One folder more than the expected shape of the path is refused.
    addRow("employeeA", Op::Upload, receipts + u"wsDone/extra/1717000000000_x.jpg"_s, none, Denied);
    addRow("adminA", Op::Upload, receipts + u"wsDone/1717000000000_x.jpg"_s, none, Denied);
    // The caller owns this session and works for its company. The seeded document has neither a
    // status nor a time, though, so nothing shows that its receipts are still in time.
    addRow("employeeB", Op::Upload, u"companies/B/workSessions/wsB1/1717000000000_x.jpg"_s, none, Denied);
    addRow("employeeA", Op::RemoveFile, receipts + u"wsDone/1717000000000_x.jpg"_s, none, Allowed);
    // The administrator may remove a receipt although adding one is refused above.
    addRow("adminA", Op::RemoveFile, receipts + u"wsDone/1717000000000_x.jpg"_s, none, Allowed);
    addRow("newcomerA", Op::RemoveFile, receipts + u"wsDone/1717000000000_x.jpg"_s, none, Denied);
    addRow("employeeB", Op::RemoveFile, receipts + u"wsDone/1717000000000_x.jpg"_s, none, Denied);
    addRow("adminA", Op::RemoveFile, u"companies/A/logo.png"_s, none, Allowed);

    // Through the engine with the rules installed: a refused operation reads or writes nothing.
    const Route engine = Route::Engine;
    addRow("anonymous", Op::Get, u"companies/A"_s, none, Denied, engine);
    addRow("employeeA", Op::Get, u"users/adminA"_s, none, Allowed, engine);
    addRow("employeeA", Op::Get, u"users/employeeB"_s, none, Denied, engine);
    addRow("employeeA", Op::Query, u"users"_s, company(u"A"_s), Allowed, engine);
    // The slashes around the collection must change nothing: the company A query passes, and the
    // next row shows that this spelling does not get past the rules for B.
    addRow("employeeA", Op::Query, u"/users/"_s, company(u"A"_s), Allowed, engine);
    addRow("employeeA", Op::Query, u"/users/"_s, company(u"B"_s), Denied, engine);
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"name"_s, u"Anna B."_s}}), Allowed, engine);
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"role"_s, u"admin"_s}}), Denied, engine);
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"approvedDeviceId"_s, u"device-new"_s}}), Allowed, engine);
    // The stored request for this device is pending. The engine route needs the rules to look it
    // up while a commit is being judged.
    addRow("employeeA", Op::Update, u"users/employeeA"_s, doc({{u"approvedDeviceId"_s, u"device-wait"_s}}), Denied, engine);
    addRow("adminA", Op::Update, u"users/employeeA"_s, doc({{u"groups"_s, list({u"g2"_s})}}), Allowed, engine);
    addRow("employeeA", Op::Delete, u"users/employeeA"_s, none, Denied, engine);
    addRow("newcomerA", Op::Create, u"workSessions/wsNew"_s,
           doc({{u"companyId"_s, u"A"_s}, {u"userId"_s, u"newcomerA"_s}, {u"status"_s, u"active"_s},
                {u"startTimestamp"_s, FieldValue::serverTimestamp()}}), Allowed, engine);
    addRow("employeeA", Op::Create, u"workSessions/wsNew"_s, doc({{u"companyId"_s, u"B"_s}, {u"userId"_s, u"employeeA"_s}}), Denied, engine);
    addRow("employeeB", Op::Update, u"clients/clientA"_s, doc({{u"name"_s, u"Preso"_s}}), Denied, engine);
    addRow("adminA", Op::Delete, u"workSessions/wsA1"_s, none, Allowed, engine);
    // The server's own writes pass with the rules installed, even on a field that the super
    // administrator may not touch.
    addRow("server", Op::Update, u"users/employeeA"_s, doc({{u"role"_s, u"admin"_s}}), Allowed, engine);
}

// Runs one row: obtains the verdict on the row's route as an optional error, then compares it with
// the expected one. A refusal must also carry the right code and a message fit for a person.
void TestAccessRules::decides()
{
    QFETCH(QString, caller);
    QFETCH(Op, op);
    QFETCH(QString, path);
    QFETCH(QVariantMap, data);
    QFETCH(bool, allowed);
    QFETCH(Route, route);

    const Caller who = callerNamed(caller);
    // Set before anything runs, because cleanup also follows a row that fails halfway.
    m_wroteNothing = route == Route::Direct;
    const std::optional<BackendError> failure = failureOf([&] {
        if (route == Route::Direct)
            decideDirectly(who, op, path, data);
        else
            decideThroughEngine(who, op, path, data);
    });
    // A failed check inside a helper returns only from the helper. Without this stop, the row
    // would go on and report a second, misleading failure about the verdict.
    if (QTest::currentTestFailed())
        return;

    if (allowed) {
        // The conditional keeps the message from being read out of an empty optional when there
        // was no failure.
        QVERIFY2(!failure, qPrintable(failure ? failure->message() : QString()));
        return;
    }
    // A refusal must come as PermissionDenied. Other codes, such as a failed precondition, have
    // tests of their own below.
    QVERIFY(failure);
    QCOMPARE(int(failure->code()), int(ErrorCode::PermissionDenied));
    QVERIFY2(failure->message().startsWith(u"Permesso negato"), qPrintable(failure->message()));
    // A person reads what was refused, never where it is stored.
    const QString collection = path.split(u'/', Qt::SkipEmptyParts).value(0);
    // An empty name has to be let through first: each text contains the empty text, so the check
    // would fail for no reason.
    QVERIFY2(collection.isEmpty() || !failure->message().contains(collection), qPrintable(failure->message()));
}

// Asks the rules alone. Documents are read with getUnchecked, which takes no caller, so the seed
// reaches the rules without being judged on the way.
void TestAccessRules::decideDirectly(const Caller &caller, Op op, const QString &path,
                                     const QVariantMap &data)
{
    const AccessRules &rules = m_fixture->rules;
    switch (op) {
    case Op::Get:
        rules.authorizeGet(caller, path, m_fixture->engine.getUnchecked(path));
        return;
    case Op::Query:
    case Op::QueryAny:
        // The path of a query row is a collection, and its data are the conditions.
        rules.authorizeQuery(caller, querySpec(op, path, data));
        return;
    case Op::Upload:
        // The defaults describe a common upload, a JPEG of 1000 bytes without an invitation, so a
        // row states only what differs from it.
        rules.authorizeUpload(caller, path, data.value(u"size"_s, 1000).toLongLong(),
                              data.value(u"contentType"_s, u"image/jpeg"_s).toString(),
                              data.value(u"inviteToken"_s).toString());
        return;
    case Op::RemoveFile:
        rules.authorizeDelete(caller, path);
        return;
    default: {
        // A single write is judged with the state before it and the predicted state after it, as
        // both the stored and the new owner can matter.
        const std::optional<StoredDocument> before = m_fixture->engine.getUnchecked(path);
        rules.authorizeWrite(caller, writeFor(op, path, data), before, dataAfter(op, before, data));
    }
    }
}

// Runs the row against the engine and checks that the stored document is what the decision
// implies: the write applied when allowed, untouched when refused.
void TestAccessRules::decideThroughEngine(const Caller &caller, Op op, const QString &path,
                                          const QVariantMap &data)
{
    DocumentEngine &engine = m_fixture->engine;
    // The fixture comes without a policy, so the rules are installed by each row that runs on the
    // engine.
    engine.setAccessPolicy(&m_fixture->rules);
    if (op == Op::Get) {
        // The result is not looked at: a refusal arrives as an exception, and returning at all is
        // the approval.
        engine.get(caller, path);
        return;
    }
    if (op == Op::Query || op == Op::QueryAny) {
        engine.query(caller, querySpec(op, path, data));
        return;
    }
    QVERIFY(isDocumentWrite(op));
    const std::optional<StoredDocument> before = engine.getUnchecked(path);
    // Reads again at each call, so that the state after the commit is not mistaken for the one
    // before it.
    const auto stored = [&] { return engine.getUnchecked(path); };
    // A refusal is caught only to look at the database and is then thrown on, so that decides
    // still sees it as the verdict.
    try {
        engine.commit(caller, {writeFor(op, path, data)});
    } catch (const BackendError &) {
        const std::optional<StoredDocument> after = stored();
        QCOMPARE(after.has_value(), before.has_value());
        if (after) {
            QCOMPARE(after->data, before->data);
            // Equal data could also have been written again; an unchanged update time shows that
            // the document was not touched.
            QCOMPARE(after->updateTime.micros(), before->updateTime.micros());
        }
        throw;
    }
    // The prediction still holds the sentinels of the write, which the loop below replaces before
    // the comparison.
    const std::optional<QVariantMap> expected = dataAfter(op, before, data);
    const std::optional<StoredDocument> after = stored();
    // A deletion leaves both sides empty, and then there is nothing more to compare.
    QCOMPARE(after.has_value(), expected.has_value());
    if (!after)
        return;
    // The server's time stands where the write asked for it.
    QVariantMap resolved = *expected;
    for (auto it = resolved.begin(); it != resolved.end(); ++it) {
        const FieldValue *sentinel = FieldValue::get(it.value());
        if (sentinel && sentinel->kind() == FieldValue::Kind::ServerTimestamp) {
            // The resolved field must equal the commit's own update time to the microsecond, so a
            // time taken at some other moment would fail.
            QCOMPARE(after->data.value(it.key()).value<Timestamp>().micros(), after->updateTime.micros());
            // Checked just above, the stored time now replaces the sentinel, so the final
            // comparison covers the remaining fields.
            it.value() = after->data.value(it.key());
        } else if (it.value().typeId() == QMetaType::Nullptr) {
            it.value() = QVariant(); // the engine reads a stored null back so
        }
    }
    QCOMPARE(after->data, resolved);
}

// Two writes the employee may make are followed by one to a client of company B. The refusal of
// the last must undo the first two, which have already been judged and accepted by then.
void TestAccessRules::refusedWriteLeavesWholeCommitUndone()
{
    DocumentEngine &engine = m_fixture->engine;
    engine.setAccessPolicy(&m_fixture->rules);
    const Caller employee = callerNamed(u"employeeA"_s);
    // Kept from before the commit, to compare the whole profile afterwards and not only the name.
    const QVariantMap profileBefore = engine.getUnchecked(u"users/employeeA"_s)->data;

    const QList<Write> writes{
        Write::set(u"clients/clientNew"_s, doc({{u"companyId"_s, u"A"_s}, {u"name"_s, u"Bar Nuovo"_s}})),
        Write::update(u"users/employeeA"_s, {{FieldPath::fromDotted(u"name"_s), u"Anna B."_s}}),
        Write::update(u"clients/clientB"_s, {{FieldPath::fromDotted(u"name"_s), u"Preso"_s}}),
    };
    const std::optional<BackendError> failure = failureOf([&] { engine.commit(employee, writes); });

    QVERIFY(failure);
    QCOMPARE(int(failure->code()), int(ErrorCode::PermissionDenied));
    QVERIFY(!engine.getUnchecked(u"clients/clientNew"_s));
    // The second write would have changed the name in this profile, so equal data show that it was
    // taken back.
    QCOMPARE(engine.getUnchecked(u"users/employeeA"_s)->data, profileBefore);
    QCOMPARE(engine.getUnchecked(u"clients/clientB"_s)->data.value(u"name"_s).toString(), u"Bar Milano"_s);
    // Without the refused write the same commit goes through.
    engine.commit(employee, writes.first(2));
    // The third write was therefore the only obstacle: the first two pass on their own.
    QVERIFY(engine.getUnchecked(u"clients/clientNew"_s));
}

// A studio's last owner cannot be removed nor made a collaborator, as nobody could name an owner
// again; a company links only a studio that exists, under a bounded name. Each refusal says why.
void TestAccessRules::studioKeepsItsOwnerAndLinksRealStudios()
{
    DocumentEngine &engine = m_fixture->engine;
    engine.setAccessPolicy(&m_fixture->rules);
    const Caller owner = callerNamed(u"ownerS1"_s);
    const QString self = u"studios/S1/members/ownerS1"_s;
    // Commits one write as the given caller and returns the refusal, if there was one.
    const auto refusal = [&](const Caller &caller, const Write &write) {
        return failureOf([&] { engine.commit(caller, {write}); });
    };

    // The owner has the right to remove members, so the refusal is about the state of the studio
    // and carries FailedPrecondition instead of PermissionDenied.
    std::optional<BackendError> refused = refusal(owner, Write::remove(self));
    QVERIFY(refused);
    QCOMPARE(refused->code(), ErrorCode::FailedPrecondition);
    QCOMPARE(refused->message(), studio_access::kLastOwnerRefusal);
    // Giving up the role would leave the studio without an owner just as leaving it would, so the
    // merge is refused the same way.
    refused = refusal(owner, Write::merge(self, doc({{u"role"_s, u"collaborator"_s}})));
    QVERIFY(refused);
    QCOMPARE(refused->code(), ErrorCode::FailedPrecondition);
    QVERIFY(engine.getUnchecked(self));
    // With a second owner, either may go.
    engine.commit(owner, {Write::merge(u"studios/S1/members/studioUser"_s, doc({{u"role"_s, u"owner"_s}}))});
    // studioUser has just been made an owner, so the first owner is no longer the last and may
    // remove their own document.
    engine.commit(owner, {Write::remove(self)});
    QVERIFY(!engine.getUnchecked(self));

    const Caller admin = callerNamed(u"adminA"_s);
    // No studio S9 is seeded. The administrator may write links of company A, so only the studio's
    // absence can be the reason.
    refused = refusal(admin, Write::set(u"companies/A/studioLinks/S9"_s, doc({{u"studioId"_s, u"S9"_s}})));
    QVERIFY(refused);
    QCOMPARE(refused->code(), ErrorCode::FailedPrecondition);
    QCOMPARE(refused->message(), studio_access::unknownStudio(u"S9"_s));
    QVERIFY(!engine.getUnchecked(u"companies/A/studioLinks/S9"_s));
    // The other side of the link is held to the same condition as the company's side.
    refused = refusal(admin, Write::set(u"studios/S9/companyLinks/A"_s, doc({{u"active"_s, true}})));
    QVERIFY(refused);
    QCOMPARE(refused->code(), ErrorCode::FailedPrecondition);
    // One character more than the bound, which is taken from the shared constant so that the test
    // follows it.
    const QString longName(studio_access::kMaxStudioNameLength + 1, u'n');
    refused = refusal(admin, Write::set(u"companies/A/studioLinks/S2"_s,
                                        doc({{u"studioId"_s, u"S2"_s}, {u"studioName"_s, longName}})));
    QVERIFY(refused);
    // A name that is too long is a fault in the data, told apart from a studio that does not
    // exist.
    QCOMPARE(refused->code(), ErrorCode::InvalidArgument);
    engine.commit(admin, {Write::set(u"companies/A/studioLinks/S2"_s,
                                     doc({{u"studioId"_s, u"S2"_s}, {u"studioName"_s, longName.first(100)}}))});
    // Whoever may not write the link learns nothing of the studio.
    refused = refusal(callerNamed(u"employeeA"_s), Write::set(u"companies/A/studioLinks/S9"_s, doc({{u"studioId"_s, u"S9"_s}})));
    QVERIFY(refused);
    // The same link gave the administrator a FailedPrecondition that names the studio's absence.
    // The right to write must be settled first, or a refusal would tell anyone which studios
    // exist.
    QCOMPARE(refused->code(), ErrorCode::PermissionDenied);
}

// A second start while a session is running is refused with a reason the punch clock can show;
// once the running one is completed the user starts again.
void TestAccessRules::oneActiveSessionPerUser()
{
    // The seed already holds an active session of employeeA, wsA1, so the first start below is a
    // second one.
    DocumentEngine &engine = m_fixture->engine;
    engine.setAccessPolicy(&m_fixture->rules);
    const auto start = [](const QString &id, const char *user) {
        return Write::set(u"workSessions/"_s + id, doc({{u"companyId"_s, u"A"_s}, {u"userId"_s, QString::fromLatin1(user)},
                                                       {u"status"_s, u"active"_s}, {u"startTimestamp"_s, FieldValue::serverTimestamp()},
                                                       {u"startTimestampUtc"_s, daysAgo(0)}}));
    };
    // Completes the seeded session with the two fields that a stop needs.
    const Write stopRunning = Write::update(u"workSessions/wsA1"_s, {{FieldPath::fromDotted(u"status"_s), u"completed"_s},
                                                                     {FieldPath::fromDotted(u"endTimestamp"_s), FieldValue::serverTimestamp()}});

    const std::optional<BackendError> refused =
        failureOf([&] { engine.commit(callerNamed(u"employeeA"_s), {start(u"second"_s, "employeeA")}); });
    QVERIFY(refused);
    QCOMPARE(refused->code(), ErrorCode::FailedPrecondition);
    // The text is compared in full because it is shown to the user as it stands.
    QCOMPARE(refused->message(), u"Hai già una sessione di lavoro attiva."_s);
    QVERIFY(!engine.getUnchecked(u"workSessions/second"_s));

    // Another user's running session is no obstacle; a start for somebody else is still refused
    // for what it is.
    engine.commit(callerNamed(u"newcomerA"_s), {start(u"newcomer1"_s, "newcomerA")});
    // newcomerA does have a running session by now, but a start in somebody else's name must be
    // refused for that, before the sessions are looked at.
    const std::optional<BackendError> forOther =
        failureOf([&] { engine.commit(callerNamed(u"employeeA"_s), {start(u"forOther"_s, "newcomerA")}); });
    QVERIFY(forOther);
    QCOMPARE(forOther->code(), ErrorCode::PermissionDenied);

    engine.commit(callerNamed(u"employeeA"_s), {stopRunning});
    // Two starts in one commit each see no running session; together they are refused.
    const std::optional<BackendError> twoAtOnce = failureOf([&] {
        // wsA1 is completed by this point, so neither start has a conflict in the database; the
        // second one conflicts only with the first of the same commit.
        engine.commit(callerNamed(u"employeeA"_s), {start(u"second"_s, "employeeA"), start(u"third"_s, "employeeA")});
    });
    QVERIFY(twoAtOnce);
    QCOMPARE(twoAtOnce->code(), ErrorCode::FailedPrecondition);
    // The first start was in order taken alone, and it must be undone with the second.
    QVERIFY(!engine.getUnchecked(u"workSessions/second"_s) && !engine.getUnchecked(u"workSessions/third"_s));

    engine.commit(callerNamed(u"employeeA"_s), {start(u"second"_s, "employeeA")});
    QCOMPARE(engine.getUnchecked(u"workSessions/second"_s)->data.value(u"status"_s), QVariant(u"active"_s));
}

// Each write of a commit is judged by what the earlier ones leave: ending the running session and
// then starting the next is one session at a time; the other way round it is two at once.
void TestAccessRules::commitIsJudgedWriteByWrite()
{
    // Uses the same two writes in both orders, so that only the order can explain the different
    // results.
    DocumentEngine &engine = m_fixture->engine;
    engine.setAccessPolicy(&m_fixture->rules);
    const Caller employee = callerNamed(u"employeeA"_s);
    const Write stop = Write::update(u"workSessions/wsA1"_s,
                                     {{FieldPath::fromDotted(u"status"_s), u"completed"_s},
                                      {FieldPath::fromDotted(u"endTimestamp"_s), FieldValue::serverTimestamp()}});
    const Write start = Write::set(u"workSessions/next"_s,
                                   doc({{u"companyId"_s, u"A"_s}, {u"userId"_s, u"employeeA"_s},
                                        {u"status"_s, u"active"_s}, {u"startTimestamp"_s, FieldValue::serverTimestamp()},
                                        {u"startTimestampUtc"_s, daysAgo(0)}}));

    // When the start is judged, wsA1 is still active; the stop that follows in the same commit
    // comes too late to help.
    const std::optional<BackendError> startFirst = failureOf([&] { engine.commit(employee, {start, stop}); });
    QVERIFY(startFirst);
    QCOMPARE(startFirst->code(), ErrorCode::FailedPrecondition);
    QVERIFY(!engine.getUnchecked(u"workSessions/next"_s));
    // The refused commit must not leave its stop behind either.
    QCOMPARE(engine.getUnchecked(u"workSessions/wsA1"_s)->data.value(u"status"_s), QVariant(u"active"_s));

    // Now the start is judged after the stop and sees a completed session, although neither of
    // them has been committed yet.
    engine.commit(employee, {stop, start});
    QCOMPARE(engine.getUnchecked(u"workSessions/wsA1"_s)->data.value(u"status"_s), QVariant(u"completed"_s));
    QCOMPARE(engine.getUnchecked(u"workSessions/next"_s)->data.value(u"status"_s), QVariant(u"active"_s));
}


// A commit passes when the change of the stored stock equals the sum of its entries. The seed
// holds 5 pieces of productA, so a new stock of 3 goes with entries that sum to -2.
void TestAccessRules::stockMovesWithItsLedgerEntry_data()
{
    // An optional column tells a product left out of the commit from one that is written with its
    // old quantity.
    QTest::addColumn<std::optional<qint64>>("newStock"); // none: the commit leaves the product alone
    QTest::addColumn<QList<qint64>>("entries"); // signed quantities of the entries for productA
    QTest::addColumn<bool>("allowed");

    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    // The stream operator of a row needs the exact type of the column, which a bare number does
    // not have.
    const auto stock = [](qint64 quantity) { return std::optional<qint64>(quantity); };
    // 5 - 2 = 3, so the entry explains the change.
    QTest::newRow("delivery with its entry") << stock(3) << QList<qint64>{-2} << Allowed;
    QTest::newRow("addition with its entry") << stock(9) << QList<qint64>{4} << Allowed;
    // 5 - 5 = 0: the stock may be emptied but not taken further.
    QTest::newRow("the last pieces") << stock(0) << QList<qint64>{-5} << Allowed;
    QTest::newRow("stock without entry") << stock(3) << QList<qint64>{} << Denied;
    // The product is written with the 5 it already has, so the change is 0 while the entry says
    // -2.
    QTest::newRow("entry without stock") << stock(5) << QList<qint64>{-2} << Denied;
    QTest::newRow("entry of another amount") << stock(3) << QList<qint64>{-1} << Denied;
    // The entries count by their sum: -1 and -1 explain the step from 5 to 3.
    QTest::newRow("two entries for one change") << stock(3) << QList<qint64>{-1, -1} << Allowed;
    // The sum is 0 and the stock is written as 5 again, so the product is part of the commit and
    // the two agree.
    QTest::newRow("a delivery and its return") << stock(5) << QList<qint64>{-2, 2} << Allowed;
    QTest::newRow("entries netting another amount") << stock(5) << QList<qint64>{-2, 1} << Denied;
    // The sum is right, 5 - 6 = -1, and only the lower bound refuses it.
    QTest::newRow("below zero") << stock(-1) << QList<qint64>{-6} << Denied;
    // Entries that no stock change of their product stands behind, however they add up.
    QTest::newRow("a pair without the product") << std::optional<qint64>() << QList<qint64>{1000, -1000} << Denied;
    // The product is not in the commit, so the change of its stock counts as none, whatever the
    // entry says.
    QTest::newRow("one entry without the product") << std::optional<qint64>() << QList<qint64>{2} << Denied;
    // The largest stock and the largest single movement are a million pieces.
    QTest::newRow("a million pieces in") << stock(1'000'000) << QList<qint64>{999'995} << Allowed;
    // The sum agrees, 5 + 999,996 = 1,000,001, and the movement is below its own bound; the
    // resulting stock is one over.
    QTest::newRow("past a million pieces") << stock(1'000'001) << QList<qint64>{999'996} << Denied;
    // The two entries cancel out exactly and the stock stays at 5, so only the bound on a single
    // movement can refuse them.
    QTest::newRow("entries beyond the bound netting zero") << stock(5) << QList<qint64>{kMax, kMin + 1} << Denied;
    // In 64 bits the sum wraps round: the largest value twice, plus 1, is 2^64 - 1, which reads as
    // -1. That would agree with the step from 5 to 4, so a sum taken without bounds on its parts
    // would accept these entries.
    QTest::newRow("entries whose sum wraps") << stock(4) << QList<qint64>{kMax, kMax, 1} << Denied;
}

// Commits the product, when the row has one, and then its entries as one commit, and checks both
// the verdict and the stock that is left.
void TestAccessRules::stockMovesWithItsLedgerEntry()
{
    QFETCH(std::optional<qint64>, newStock);
    QFETCH(QList<qint64>, entries);
    QFETCH(bool, allowed);
    DocumentEngine &engine = m_fixture->engine;
    engine.setAccessPolicy(&m_fixture->rules);

    QList<Write> writes;
    if (newStock)
        writes.append(Write::update(u"sample_products/productA"_s, {{FieldPath::fromDotted(u"quantity"_s), *newStock}}));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const qint64 quantity = entries.at(i);
        // The type is chosen from the sign, so a row can be refused only for its amounts and not
        // for a type that does not fit.
        writes.append(Write::set(u"warehouse_entries/move%1"_s.arg(i),
                                 doc({{u"companyId"_s, u"A"_s}, {u"productId"_s, u"productA"_s},
                                      {u"quantity"_s, quantity}, {u"type"_s, qint64(quantity > 0 ? 0 : 1)}})));
    }
    const std::optional<BackendError> failure =
        failureOf([&] { engine.commit(callerNamed(u"employeeA"_s), writes); });

    const qint64 stock = engine.getUnchecked(u"sample_products/productA"_s)->data.value(u"quantity"_s).toLongLong();
    if (allowed) {
        QVERIFY2(!failure, qPrintable(failure ? failure->message() : QString()));
        // Every allowed row gives a new stock, so the optional is filled here.
        QCOMPARE(stock, *newStock);
        return;
    }
    QVERIFY(failure);
    QCOMPARE(failure->code(), ErrorCode::PermissionDenied);
    // After a refusal the seeded 5 pieces must still be there, also when the product's own write
    // came first.
    QCOMPARE(stock, qint64(5));
    QVERIFY(!engine.getUnchecked(u"warehouse_entries/move0"_s));
}

void TestAccessRules::callersProfileIsReadOncePerRequest_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("request");
    // Three callers whose rights are found in different places: no administrator's right, a role
    // in the profile, and a role document that the profile points to.
    for (const char *caller : {"employeeA", "adminA", "roleAdminA"}) {
        for (const char *request : {"commit", "queued commit", "query"})
            QTest::addRow("%s, %s", caller, request) << QString::fromLatin1(caller) << QString::fromLatin1(request);
    }
}

// Every rule decision asks who the caller is, and a request makes many of them: each write of a
// commit, each condition of a query. The caller's users document, which they may have made as
// large as a document may be, is read from the database once per request at most.
void TestAccessRules::callersProfileIsReadOncePerRequest()
{
    QFETCH(QString, caller);
    QFETCH(QString, request);
    DocumentEngine &engine = m_fixture->engine;
    engine.setAccessPolicy(&m_fixture->rules);
    const QString profile = u"users/"_s + caller;
    // Atomic, so that the count holds whichever thread the engine calls the observer on.
    std::atomic<int> profileReads = 0;
    // Counts only the caller's own profile; reads of roles, clients and other documents are not
    // limited here.
    engine.observeStoreReads([&profileReads, profile](const QString &path) {
        if (path == profile)
            ++profileReads;
    });
    // The observer refers to the local counter, so it is taken off before the counter goes, also
    // when a failed check leaves the function early. Declared after the counter, the guard is
    // destroyed first.
    const auto stopObserving = qScopeGuard([&engine] { engine.observeStoreReads(nullptr); });

    // With six writes to judge, a profile read once for each of them would show clearly in the
    // count.
    constexpr int kWrites = 6;
    QList<Write> writes;
    for (int i = 0; i < kWrites; ++i)
        writes << Write::set(u"clients/new%1"_s.arg(i), doc({{u"companyId"_s, u"A"_s}, {u"name"_s, u"Bar %1"_s.arg(i)}}));
    if (request == u"commit") {
        engine.commit(callerNamed(caller), writes);
    } else if (request == u"queued commit") {
        std::optional<DocumentEngine::CommitOutcome> outcome;
        QObject context;
        // The queued way reports through a callback instead of an exception, so the outcome is
        // stored and waited for.
        engine.enqueueCommit(callerNamed(caller), writes, &context,
                             [&outcome](const DocumentEngine::CommitOutcome &done) { outcome = done; });
        // Lets the event loop run until the callback has filled the outcome, or fails after
        // QtTest's time limit.
        QTRY_VERIFY(outcome);
        QVERIFY(!outcome->error);
    } else {
        QuerySpec query;
        query.collectionPath = u"clients"_s;
        // Three conditions that clientA alone satisfies: it belongs to company A, is named Bar
        // Roma and has the id asked for. A count of one also shows that the query was really
        // carried out.
        query.filter = Filter::andOf(
            {Filter::field(FieldPath::fromDotted(u"companyId"_s), FilterOp::Equal, u"A"_s),
             Filter::field(FieldPath::fromDotted(u"name"_s), FilterOp::In, list({u"Bar Roma"_s, u"Sede"_s})),
             Filter::field(FieldPath::documentId(), FilterOp::Equal, u"clientA"_s)});
        QCOMPARE(engine.query(callerNamed(caller), query).size(), 1);
    }
    // None is accepted as well as one: the test sets an upper limit and does not ask where the
    // profile comes from.
    QVERIFY2(profileReads <= 1, qPrintable(QString::number(profileReads)));
    // The last of the six documents is there, so the count was taken on a commit that went through
    // and not on one refused early.
    if (request != u"query")
        QVERIFY(engine.getUnchecked(u"clients/new%1"_s.arg(kWrites - 1)));
}

// Gives the tests a QCoreApplication without a window system; the queued commit needs its event
// loop.
QTEST_GUILESS_MAIN(TestAccessRules)
#include "tst_access_rules.moc"
