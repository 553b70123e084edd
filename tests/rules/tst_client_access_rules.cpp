// The access rules as programs meet them: every call goes through the client API and the
// connector, carrying the ID token of whoever signed in, and the rules judge that token.
#include "support/document_values.h"
#include "support/await.h"
#include "support/rules_fixture.h"

#include "backend/files.h"
#include "backend/functions.h"
#include "protocol/field_value.h"
#include "protocol/resource_path.h"
#include "protocol/timestamp.h"

#include <QCryptographicHash>
#include <QScopeGuard>
#include <QtTest>

#include <limits>
#include <map>
#include <memory>
#include <optional>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// Runs the access rules against real client programs: a table of caller, action, path and verdict
// is worked through row by row, and separate tests cover batches, races, listeners and changed
// claims. One backend and one client per person are made first and shared by the tests. A row's
// placeholders become uids, a perform coroutine makes the call and turns a thrown error into an
// Outcome, and the check methods compare that with the verdict and with what the server holds.
// Since the state is shared, document writes are put back after each row, and the test that
// removes an account runs last.
enum class Action {
    Get,
    ListenDocument,
    Query,
    QueryAny, // the conditions joined by OR instead of AND
    Count,
    ListenQuery,
    Create, // a full write of a document that does not exist yet
    Set,    // a full write over an existing document
    // Merge, Update, Set and Delete rows need a document that is already there: decides() checks
    // this before it makes the call, and only Create expects the path to be empty.
    Merge,
    Update,
    Delete,
    Upload, // a file put at the path: "contentType" (a JPEG photo by default), "inviteToken"
    RemoveFile,
    // A server function named by the path, with "arguments"; refused rows only, with the
    // "refusal" code expected, and what "keeps" stays as it was.
    Call,
};

// Names for the verdict column, so that a row reads as a sentence. They are plain bools and can be
// swapped with another bool argument without the compiler noticing.
constexpr bool Allowed = true;
constexpr bool Denied = false;

// An upper bound, not a delay: the QTRY macros poll and go on as soon as their condition holds, so
// the ten seconds are spent only by a listener that never answers.
constexpr int kListenerTimeoutMs = 10000;

// Gives the word that stands for the action in a row's tag. The switch has no default, so a
// compiler that warns about unhandled enumerators points here when a new action is added.
QString actionName(Action action)
{
    switch (action) {
    case Action::Get: return u"get"_s;
    case Action::ListenDocument: return u"listen"_s;
    case Action::Query: return u"query"_s;
    case Action::QueryAny: return u"query-or"_s;
    case Action::Count: return u"count"_s;
    case Action::ListenQuery: return u"listen-query"_s;
    case Action::Create: return u"create"_s;
    case Action::Set: return u"set"_s;
    case Action::Merge: return u"merge"_s;
    case Action::Update: return u"update"_s;
    case Action::Delete: return u"delete"_s;
    case Action::Upload: return u"upload"_s;
    case Action::RemoveFile: return u"remove-file"_s;
    case Action::Call: return u"call"_s;
    }
    // Reached only by a value outside the enumerators; the tag would then have an empty word in
    // the action's place.
    return {};
}

// Tells decides() which actions change a document and so need the reading before, the restoring
// and the effect check. Upload, RemoveFile and Call are left out because decides() has dealt with
// them and returned before it asks.
bool isWrite(Action action)
{
    return action == Action::Create || action == Action::Set || action == Action::Merge
        || action == Action::Update || action == Action::Delete;
}

using test::doc;
using test::list;

// A sentinel travels inside an ordinary QVariant, so it is recognised by asking FieldValue for it:
// a null answer means plain data, and the kind is read only when there is a sentinel.
bool isSentinelOf(const QVariant &value, FieldValue::Kind kind)
{
    const FieldValue *sentinel = FieldValue::get(value);
    return sentinel && sentinel->kind() == kind;
}

// The people of the table. "{name}" in paths, data and expected ids stands for their uid.
struct Person {
    // The key of this person in m_uids and m_clients, and the text between the braces of a
    // placeholder. A row's "who" has to match it exactly.
    const char *name;
    const char *email;
};

// initTestCase() makes an account, a uid and a signed-in client for each entry. "anonymous" is
// missing on purpose of the table's shape: it has a client but no account, so no placeholder
// exists for it.
const Person kPeople[] = {
    {"employeeA", "anna@alfa.example"},
    {"adminA", "carlo@alfa.example"},
    {"employeeB", "bruno@beta.example"},
    {"root", "gestore@tarvio.example"},
    {"newcomer", "nuova@example.it"},
    {"superA", "sara@alfa.example"},
};

// Shared by all accounts the tests create, so signedIn() and the tests that make their own account
// need nothing but the email address to sign in.
const QString kPassword = u"password-sicura-1"_s;

// Counts back from the present in microseconds: a day is 24 * 3600 * 1,000,000 = 86,400,000,000. A
// negative number gives a time ahead, as daysAgo(-3) does for the invitation that is still open
// for three days.
QVariant daysAgo(int days)
{
    // The LL suffix keeps the product in 64 bits; a single day in microseconds is already beyond
    // what 32 bits hold.
    return QVariant::fromValue(Timestamp::fromMicros(Timestamp::now().micros() - days * 86'400'000'000LL));
}

// Invitations are stored under the SHA-256 of their token.
QString inviteDocumentId(const QString &token)
{
    // The token is hashed as UTF-8 and written as 64 lowercase hexadecimal digits. The seed stores
    // the invitation under this id while the upload rows send the bare token, so both have to
    // start from the same text, "invito-a".
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Two companies with their staff and records; the super administrator "root" belongs to none,
// and so does the newcomer, who registers through an invitation. "superA", another super
// administrator of the platform, works in company A as one of its employees.
QList<std::pair<QString, QVariantMap>> seedDocuments()
{
    // Paths and values still hold placeholders here; initTestCase() replaces them before the
    // commit. Several expectations lean on exact values: productA's quantity of 5 is the base of
    // the ledger test, wsDoneA started one day ago and wsOldA sixty, and wsA has no status, so it
    // does not count among the active or completed sessions that the rows ask for. A document
    // added here can change the ids and counts expected by the table.
    return {
        {u"companies/A"_s, doc({{u"name"_s, u"Alfa Srl"_s}})},
        {u"companies/B"_s, doc({{u"name"_s, u"Beta Spa"_s}})},
        {u"companies/A/fuel_cards/card1"_s, doc({{u"number"_s, u"1111"_s}})},
        {u"users/{employeeA}"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u"dipendente"_s},
                                      {u"displayName"_s, u"Anna"_s}, {u"groups"_s, list({u"g1"_s})},
                                      {u"approvedDeviceId"_s, u"device-old"_s}})},
        {u"users/{adminA}"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u"amministratore"_s},
                                   {u"displayName"_s, u"Carlo"_s}})},
        {u"users/{employeeB}"_s, doc({{u"companyId"_s, u"B"_s}, {u"role"_s, u"dipendente"_s},
                                      {u"displayName"_s, u"Bruno"_s}})},
        {u"users/{root}"_s, doc({{u"displayName"_s, u"Gestore"_s}})},
        {u"users/{superA}"_s, doc({{u"companyId"_s, u"A"_s}, {u"role"_s, u"dipendente"_s}, {u"roleId"_s, u"roleA"_s},
                                   {u"displayName"_s, u"Sara"_s}})},
        {u"users/{employeeA}/deviceRequests/device-new"_s,
         doc({{u"status"_s, u"approved"_s}, {u"fingerprint"_s, u"device-new"_s}})},
        {u"users/{employeeA}/deviceRequests/device-wait"_s,
         doc({{u"status"_s, u"pending"_s}, {u"fingerprint"_s, u"device-wait"_s}})},
        {u"users/{employeeB}/deviceRequests/device-b"_s,
         doc({{u"status"_s, u"pending"_s}, {u"fingerprint"_s, u"device-b"_s}})},
        {u"roles/roleA"_s, doc({{u"companyId"_s, u"A"_s}, {u"name"_s, u"Dipendente"_s},
                                {u"permissions"_s, list({u"clients.view"_s})}})},
        {u"roles/roleB"_s, doc({{u"companyId"_s, u"B"_s}, {u"name"_s, u"Dipendente"_s},
                                {u"permissions"_s, list({u"clients.view"_s})}})},
        {u"feature_flags/A"_s, doc({{u"tours"_s, true}})},
        {u"feature_flags/B"_s, doc({{u"tours"_s, false}})},
        {u"workSessions/wsA"_s, doc({{u"companyId"_s, u"A"_s}, {u"userId"_s, u"{employeeA}"_s}})},
        {u"workSessions/wsB"_s, doc({{u"companyId"_s, u"B"_s}, {u"userId"_s, u"{employeeB}"_s}})},
        {u"workSessions/wsDoneA"_s, doc({{u"companyId"_s, u"A"_s}, {u"userId"_s, u"{employeeA}"_s},
                                         {u"status"_s, u"completed"_s}, {u"startTimestampUtc"_s, daysAgo(1)},
                                         {u"carUsed"_s, false}})},
        {u"workSessions/wsOldA"_s, doc({{u"companyId"_s, u"A"_s}, {u"userId"_s, u"{employeeA}"_s},
                                        {u"status"_s, u"completed"_s}, {u"startTimestampUtc"_s, daysAgo(60)},
                                        {u"carUsed"_s, true}})},
        {u"clients/clientA"_s, doc({{u"companyId"_s, u"A"_s}, {u"name"_s, u"Bar Roma"_s}})},
        {u"sample_products/productA"_s, doc({{u"companyId"_s, u"A"_s}, {u"name"_s, u"Crema"_s}, {u"quantity"_s, qint64(5)}})},
        {u"events/eventA"_s, doc({{u"companyId"_s, u"A"_s}, {u"title"_s, u"Riunione"_s}})},
        {u"assignedAreas/areaA"_s, doc({{u"companyId"_s, u"A"_s}, {u"employeeId"_s, u"{employeeA}"_s},
                                        {u"createdAt"_s, daysAgo(3)}, {u"streets"_s, list({u"Via Roma"_s})}})},
        {u"clients/clientB"_s, doc({{u"companyId"_s, u"B"_s}, {u"name"_s, u"Bar Milano"_s}})},
        {u"groups/gruppoB"_s, doc({{u"companyId"_s, u"B"_s}, {u"name"_s, u"Squadra Beta"_s}})},
        {u"invites/"_s + inviteDocumentId(u"invito-a"_s),
         doc({{u"companyId"_s, u"A"_s}, {u"kind"_s, u"single"_s}, {u"expiresAt"_s, daysAgo(-3)}})},
    };
}

// A query as a page builds it: one condition per key ("in" for a list value, "__name__" for the
// document id), joined by AND, or by OR for Action::QueryAny.
Query queryFor(Documents &documents, Action action, const QString &collection,
               const QVariantMap &conditions)
{
    // A QVariantMap is walked in key order, so the filters come out in the same order whatever
    // order the row wrote them in.
    QList<Filter> filters;
    for (auto it = conditions.cbegin(); it != conditions.cend(); ++it) {
        // The document id is not a stored field. Without this branch "__name__" would be looked up
        // as an ordinary field path, and the rows that select by id would test something else.
        const FieldPath field = it.key() == u"__name__" ? FieldPath::documentId()
                                                         : FieldPath::fromDotted(it.key());
        // The value's type picks the operator: "A" gives companyId == "A", while the list of "A"
        // and "B" gives companyId in [A, B]. A condition that compares a field with a whole array
        // therefore cannot be written in this form.
        const bool isList = it.value().typeId() == QMetaType::QVariantList;
        filters.append(Filter::field(field, isList ? FilterOp::In : FilterOp::Equal, it.value()));
    }
    Query query = documents.collection(collection);
    // No conditions means the bare collection. The rows that expect an unfiltered query to be
    // refused depend on it being sent without any filter at all.
    if (filters.isEmpty())
        return query;
    return query.where(action == Action::QueryAny ? Filter::orOf(filters) : Filter::andOf(filters));
}

// Puts the ids in one fixed order, so that a comparison does not depend on the order in which the
// documents arrived. resolve() sorts the expected ids in the same way.
QStringList sortedIds(const QList<DocumentSnapshot> &documents)
{
    QStringList ids;
    for (const DocumentSnapshot &document : documents)
        ids.append(document.id());
    ids.sort();
    return ids;
}

// What one call gave: the ids it read (a get reads its document's id when it exists), the
// number a count answered, or the error it ended with.
struct Outcome {
    // Stays empty for writes, uploads and a get of a missing document, which is why
    // checkDecision() can compare it with an empty expected list in those cases.
    QStringList ids;
    // Set by a count and by nothing else. Its presence tells checkDecision() to compare a number
    // instead of ids, so a count of zero still differs from no count.
    std::optional<qint64> count;
    // Holds the BackendError that ended the call. Another kind of exception is not caught by the
    // perform functions and goes on to the caller.
    std::optional<BackendError> error;
};

// Path and conditions are taken by value because a coroutine keeps its parameters in its frame
// across suspensions, where a reference to a temporary would dangle. The Documents pointer is not
// owned and has to stay valid until the task has finished.
QCoro::Task<Outcome> performRead(Documents *documents, Action action, QString path, QVariantMap conditions)
{
    Outcome outcome;
    try {
        if (action == Action::Get) {
            // A missing document that the caller may read ends without an error and with no ids,
            // which is a different outcome from a refusal.
            const DocumentSnapshot snapshot = co_await documents->doc(path).get();
            if (snapshot.exists())
                outcome.ids.append(snapshot.id());
        } else if (action == Action::Count) {
            // Counting sends the same query as reading would, so the rules have the same
            // conditions to judge; only the answer is a number.
            outcome.count = co_await queryFor(*documents, action, path, conditions).count();
        } else {
            const QuerySnapshot snapshot = co_await queryFor(*documents, action, path, conditions).get();
            outcome.ids = sortedIds(snapshot.docs());
        }
    } catch (const BackendError &error) {
        outcome.error = error;
    }
    co_return outcome;
}

// Used for the rows of the table and for the race between two programs. As in performRead(), the
// data is copied into the coroutine frame, which lets the race start two writes from one shared
// map.
QCoro::Task<Outcome> performWrite(Documents *documents, Action action, QString path, QVariantMap data)
{
    Outcome outcome;
    const DocumentRef ref = documents->doc(path);
    try {
        // Create and Set are the same call, a full write. They differ in whether the document
        // existed before, and decides() makes sure of that before it calls.
        if (action == Action::Create || action == Action::Set)
            co_await ref.set(data);
        else if (action == Action::Merge)
            co_await ref.set(data, SetOptions::merge());
        else if (action == Action::Update)
            co_await ref.update(data);
        else
            co_await ref.remove();
    } catch (const BackendError &error) {
        outcome.error = error;
    }
    co_return outcome;
}

// Sends the same few bytes whatever the row says, so upload rows differ in caller, path, declared
// content type and invitation token. A row without "contentType" declares a JPEG, and one without
// "inviteToken" passes an empty string.
QCoro::Task<Outcome> performUpload(Connector *connector, QString path, QVariantMap data)
{
    Outcome outcome;
    Files files(connector);
    try {
        // The space after the last escape is needed: a hexadecimal escape takes in as many digits
        // as follow, and the "f" of "foto" is one, so without the space it would become part of
        // the escape.
        co_await files.put(path, QByteArray("\xff\xd8\xff\xe0 foto"),
                           data.value(u"contentType"_s, u"image/jpeg"_s).toString(),
                           data.value(u"inviteToken"_s).toString());
    } catch (const BackendError &error) {
        outcome.error = error;
    }
    co_return outcome;
}

// Reports just the error, if there was one. The file it names has to come from an earlier upload
// row, as the seed puts no file contents in the store.
QCoro::Task<Outcome> performRemoveFile(Connector *connector, QString path)
{
    Outcome outcome;
    Files files(connector);
    try {
        co_await files.remove(path);
    } catch (const BackendError &error) {
        outcome.error = error;
    }
    co_return outcome;
}

// The function's answer is dropped, because the tests judge a call by its error and by what the
// server holds afterwards.
QCoro::Task<Outcome> performCall(Connector *connector, QString name, QVariantMap arguments)
{
    Outcome outcome;
    Functions functions(connector);
    try {
        co_await functions.call(name, arguments);
    } catch (const BackendError &error) {
        outcome.error = error;
    }
    co_return outcome;
}

// Collects what one listener delivers; also its context object.
class ListenRecorder : public QObject {
public:
    // One entry for each snapshot, holding its sorted ids. An entry may itself be empty, for a
    // query without matches or a document that does not exist, so an empty outer list means that
    // nothing has been delivered yet.
    QList<QStringList> deliveries;
    std::optional<BackendError> error;

    // True once there is something to judge, be it a first snapshot or an error. checkListen()
    // waits on this, so a refusal does not have to run into the timeout.
    bool settled() const { return !deliveries.isEmpty() || error; }
    void onQuery(const QuerySnapshot &snapshot) { deliveries.append(sortedIds(snapshot.docs())); }
    // Brings a document listener to the same form as a query listener: a list with the id, or an
    // empty list when the document does not exist.
    void onDocument(const DocumentSnapshot &snapshot)
    {
        deliveries.append(snapshot.exists() ? QStringList{snapshot.id()} : QStringList());
    }
    // The handler keeps a bare pointer to this recorder, so the recorder has to live longer than
    // the subscription. The tests see to that by declaring the recorder first, since locals are
    // destroyed in reverse order.
    SnapshotErrorHandler onError()
    {
        return [this](const BackendError &failure) { error = failure; };
    }
};

// Makes the short text used in row tags, such as groups=[g1,g2]. Sentinels are asked about first
// because they have no useful string form. A map prints as nothing, so rows that differ only
// inside a map get the same text, and addRow() has to number them.
QString describe(const QVariant &value)
{
    if (isSentinelOf(value, FieldValue::Kind::Delete))
        return u"<cancella>"_s;
    if (isSentinelOf(value, FieldValue::Kind::ServerTimestamp))
        return u"<ora del server>"_s;
    if (value.typeId() == QMetaType::QVariantList)
        return u'[' + value.toStringList().join(u',') + u']';
    return value.toString();
}

// Tags already given out. It lives outside addRow() so that it lasts from row to row, and
// decides_data() empties it before it builds the table.
QSet<QString> usedTags;

// A write or query naming a reserved id is refused as malformed, before any rule is asked; a
// read is refused by the rules.
ErrorCode refusalFor(Action action, const QString &path)
{
    // Each segment is checked, not just the collection: creating companies/A/__secrets__/s1 is
    // expected to end in InvalidArgument because of its third segment. A get of
    // __accounts__/{employeeA} is expected to end in PermissionDenied instead.
    const QStringList segments = path.split(u'/');
    const bool reserved = std::any_of(segments.cbegin(), segments.cend(),
                                      [](const QString &segment) { return isReservedId(segment); });
    return reserved && action != Action::Get ? ErrorCode::InvalidArgument : ErrorCode::PermissionDenied;
}

// Builds the row and a unique tag from who, action, path and data. The placeholders stay in the
// tag, which keeps it readable. Expected ids can be left out for refusals, for writes and files,
// and for a get or a document listener, where decides() works them out itself.
void addRow(const char *who, Action action, const QString &path, const QVariantMap &data,
            bool allowed, const QStringList &expectedIds = {})
{
    QStringList shown;
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        shown.append(it.key() % u'=' % describe(it.value()));
    QString tag = QString::fromLatin1(who) % u' ' % actionName(action) % u' ' % path;
    if (!shown.isEmpty())
        tag += u" {" % shown.join(u", ") % u'}';
    const QString base = tag;
    // Each try starts from the base again, so the suffixes do not pile up. The three updates of
    // streetStatuses on areaA all print as an empty map; the first keeps the plain tag, the second
    // gets " #2" and the third " #3".
    for (int n = 2; usedTags.contains(tag); ++n)
        tag = base % u" #" % QString::number(n);
    usedTags.insert(tag);
    // The values have to follow the order and the types of the columns that decides_data()
    // declares, because QTest matches them by position.
    QTest::newRow(qPrintable(tag)) << QString::fromLatin1(who) << action << path << data << allowed
                                   << expectedIds;
}

} // namespace

// Lets the enum be stored in a QTest column and fetched again. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace and ahead of the
// first use of the type as a column.
Q_DECLARE_METATYPE(Action)

class TestClientAccessRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the private slots in the order of their declaration, with initTestCase() before
    // all of them and cleanupTestCase() after. Moving a declaration therefore changes the order in
    // which the tests touch the shared backend.
    void initTestCase();
    void cleanupTestCase();

    // Qt finds the table by the name: decides_data() feeds decides(). Renaming one of the pair
    // without the other would leave the test without its rows.
    void decides_data();
    void decides();
    void refusedBatchWritesNothing();
    void batchIsJudgedWriteByWrite_data();
    void batchIsJudgedWriteByWrite();
    void simultaneousStartsLeaveOneActiveSession();
    void receiptsGoOnlyToTheOwnSessionInTime();
    void claimsCountOnceTheTokenIsRefreshed();
    void listenerEndsWhenTheCallerLosesAccess();
    void ledgerEntriesNeedTheirStockChange_data();
    void ledgerEntriesNeedTheirStockChange();
    void studioClaimsStayWithTheirStudio();
    void removedStudioMemberStopsHearingTheStudio();
    // Last: it removes superA.
    void superAdministratorsChangeASuperAdministrator();

private:
    // Three overloads that replace placeholders: in a text, in any value including nested ones,
    // and in a list of expected ids, which comes back sorted as well.
    QString resolve(const QString &text) const;
    QVariant resolve(const QVariant &value) const;
    QStringList resolve(const QStringList &texts) const;
    // The reference points into m_clients and holds until the entry for that name is replaced or
    // the map is cleared.
    ClientProgram &signedIn(const QString &name, const QString &email);

    // The refusal code counts only when the call is expected to fail; permission denied is the
    // usual one, and reserved ids and functions bring their own.
    void checkDecision(const Outcome &outcome, bool allowed, const QStringList &expectedIds,
                       ErrorCode refusal = ErrorCode::PermissionDenied);
    void checkWriteEffect(Action action, const QString &path, const QVariantMap &data, bool allowed,
                          const std::optional<QVariantMap> &before);
    void checkListen(ClientProgram &client, Action action, const QString &path,
                     const QVariantMap &conditions, bool allowed, const QStringList &expectedIds);
    void checkRefusedCall(ClientProgram &client, const QString &function, const QVariantMap &data);

    // Declared ahead of the clients, so that should the members be destroyed without
    // cleanupTestCase(), the clients still go before the backend they talk to.
    std::unique_ptr<RulesBackend> m_backend;
    // Keyed by the names of the table plus "anonymous". It owns the clients, and the tests look
    // them up with at(), which throws for an unknown name instead of adding an empty entry.
    std::map<QString, std::unique_ptr<ClientProgram>> m_clients;
    // Maps a person's name to the uid the backend gave out. It has to be filled before anything is
    // resolved, because resolve() leaves an unknown placeholder in the text as it stands.
    QHash<QString, QString> m_uids;
};

// Replaces each known "{name}" wherever it occurs, also inside a longer path such as
// users/{employeeA}/deviceRequests/device-new. The braces are part of what is searched for, so a
// name that happens to appear in plain text is left alone.
QString TestClientAccessRules::resolve(const QString &text) const
{
    QString resolved = text;
    for (auto it = m_uids.cbegin(); it != m_uids.cend(); ++it)
        resolved.replace(u'{' % it.key() % u'}', it.value());
    return resolved;
}

// Goes down through lists and maps, so a placeholder nested in a function's arguments is replaced
// too. Map keys are not resolved. Numbers, timestamps, nulls and sentinels come back untouched.
QVariant TestClientAccessRules::resolve(const QVariant &value) const
{
    if (value.typeId() == QMetaType::QString)
        return resolve(value.toString());
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList resolved;
        for (const QVariant &element : value.toList())
            resolved.append(resolve(element));
        return resolved;
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap resolved;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            resolved.insert(it.key(), resolve(it.value()));
        return resolved;
    }
    return value;
}

// The sorting has to come after the replacing: the order of the placeholders says nothing about
// the order of the uids, and the ids actually read are sorted by uid.
QStringList TestClientAccessRules::resolve(const QStringList &texts) const
{
    QStringList resolved;
    for (const QString &text : texts)
        resolved.append(resolve(text));
    resolved.sort();
    return resolved;
}

// Takes the map's own slot by reference, so a second call for the same name replaces, and thereby
// destroys, the earlier client. The sign-in is waited for, so the returned client can be used for
// calls straight away.
ClientProgram &TestClientAccessRules::signedIn(const QString &name, const QString &email)
{
    std::unique_ptr<ClientProgram> &client = m_clients[name];
    client = m_backend->newClient();
    await(client->accounts.signInWithEmailAndPassword(email, kPassword));
    return *client;
}

// Everyone signs in once: the rows share the sessions and the seeded data, and each row puts
// back what it changed.
void TestClientAccessRules::initTestCase()
{
    // The order matters from here on: the accounts come first because the seed needs their uids,
    // then the documents, then the sign-ins, and last the claims together with the tokens that
    // carry them.
    m_backend = std::make_unique<RulesBackend>();
    for (const Person &person : kPeople)
        m_uids.insert(QString::fromLatin1(person.name),
                      m_backend->createAccount(QString::fromLatin1(person.email), kPassword));
    // Wrapping the map in a QVariant selects the overload that walks nested values; the path goes
    // through the one for plain text.
    QList<Write> seed;
    for (const auto &[path, data] : seedDocuments())
        seed.append(Write::set(resolve(path), resolve(QVariant(data)).toMap()));
    // employeeB's profile photos already fill the folder: what the file store notes of them.
    const QString fullFolder = resolve(u"companies/B/profiles/{employeeB}"_s);
    // The id of a file's record is the SHA-256 of its full path in URL-safe Base64 without
    // padding, so the 32 bytes of the hash become 43 characters and none of them is a slash, which
    // would split the document path.
    const QByteArray photo = QCryptographicHash::hash((fullFolder + u"/profile_1.jpg"_s).toUtf8(), QCryptographicHash::Sha256);
    // The size is 100 * 1024 * 1024 = 104,857,600 bytes, the whole allowance of the folder in one
    // record, so even the few bytes of the test photo do not fit. The LL makes the value 64 bits
    // wide, like the other integers stored in the seed.
    seed.append(Write::set(u"__files__/"_s + QString::fromLatin1(photo.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
                           {{u"folder"_s, fullFolder}, {u"size"_s, 100LL * 1024 * 1024}, {u"contentType"_s, u"image/jpeg"_s}}));
    m_backend->commitAsServer(seed);

    // This client never signs in, so its calls carry no token.
    m_clients[u"anonymous"_s] = m_backend->newClient();
    for (const Person &person : kPeople)
        signedIn(QString::fromLatin1(person.name), QString::fromLatin1(person.email));
    // A failure inside a helper leaves that helper only, not this method. Looking at the flag here
    // stops the setup before it goes on with clients that are not signed in.
    QVERIFY(!QTest::currentTestFailed());

    // A claim set after sign-in reaches the rules with the next token.
    m_backend->core().accounts().setCustomClaims(m_uids.value(u"root"_s), {{u"isSuperAdmin"_s, true}});
    // Passing true asks for a new token instead of the one kept from the sign-in. Without it
    // "root" would go through the whole table with a token that lacks the claim.
    const IdTokenResult token = await(m_clients.at(u"root"_s)->accounts.idTokenResult(true));
    QCOMPARE(token.claims.value(u"isSuperAdmin"_s), QVariant(true));
    m_backend->core().accounts().setCustomClaims(m_uids.value(u"superA"_s),
                                                 {{u"isSuperAdmin"_s, true}, {u"role"_s, u"super_admin"_s}});
    // superA needs a new token as well; otherwise it would still count as a plain employee of
    // company A in its own calls.
    await(m_clients.at(u"superA"_s)->accounts.idTokenResult(true));
}

void TestClientAccessRules::cleanupTestCase()
{
    // The clients go first, while the backend their connectors use is still there.
    m_clients.clear();
    m_backend.reset();
}

void TestClientAccessRules::decides_data()
{
    // These six columns are filled by addRow() in the same order; a new one has to be added in
    // both places and fetched in decides().
    QTest::addColumn<QString>("who");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QStringList>("expectedIds");

    const QVariantMap none;
    // A sentinel and not a time: the server puts in its own clock when it applies the write. Rows
    // that need a time chosen by the program use daysAgo() instead.
    const QVariant now = FieldValue::serverTimestamp();
    const QVariant remove = FieldValue::deleteField();
    // Takes any value on purpose: a string for one company, a list for an "in" condition, or the
    // deleting sentinel for an attempt to drop the field.
    const auto company = [](const QVariant &id) { return doc({{u"companyId"_s, id}}); };
    usedTags.clear();

    // Anonymous programs read and write nothing.
    addRow("anonymous", Action::Get, u"companies/A"_s, none, Denied);
    addRow("anonymous", Action::Get, u"users/{employeeA}"_s, none, Denied);
    addRow("anonymous", Action::Query, u"users"_s, company(u"A"_s), Denied);
    addRow("anonymous", Action::Create, u"clients/new"_s, company(u"A"_s), Denied);
    addRow("anonymous", Action::ListenDocument, u"companies/A"_s, none, Denied);
    addRow("anonymous", Action::ListenQuery, u"clients"_s, company(u"A"_s), Denied);

    // The own users document: the device fields are the program's, what grants access is the
    // server's alone, even for a super administrator.
    addRow("employeeA", Action::Get, u"users/{employeeA}"_s, none, Allowed);
    addRow("employeeA", Action::ListenDocument, u"users/{employeeA}"_s, none, Allowed);
    addRow("employeeA", Action::Update, u"users/{employeeA}"_s, doc({{u"name"_s, u"Anna B."_s}}), Allowed);
    // Only what the program writes there, each field within its bound.
    for (const QString &serverOwned : {u"profileCompleted"_s, u"missingProfileFields"_s, u"servicesCompleted"_s,
                                       u"createdAt"_s, u"companyName"_s, u"campoInventato"_s})
        addRow("employeeA", Action::Update, u"users/{employeeA}"_s, doc({{serverOwned, true}}), Denied);
    addRow("employeeA", Action::Merge, u"users/{employeeA}"_s, doc({{u"city"_s, QString(501, u'c')}}), Denied);
    addRow("employeeA", Action::Update, u"users/{employeeA}"_s, doc({{u"certificates"_s, QVariantList(201, u"c"_s)}}), Denied);
    addRow("employeeA", Action::Update, u"users/{employeeA}"_s,
           doc({{u"photoUrl"_s, u"https://altrove.example/foto.jpg"_s}, {u"updatedAt"_s, now}}), Denied);
    addRow("employeeA", Action::Merge, u"users/{employeeA}"_s,
           doc({{u"onboardingFlags"_s, list({u"pageTours.dashboard"_s})}}), Allowed);
    addRow("employeeA", Action::Merge, u"users/{employeeA}"_s,
           doc({{u"pendingDeviceId"_s, u"device-x"_s}, {u"pendingDeviceInfo"_s, u"Windows PC-ANNA 10.19045"_s}}), Allowed);
    // device-new is seeded with an approved request, so the program may take it as its approved
    // device. The next two rows try the same with device-wait, whose request is still pending, and
    // with a device that has no request; both are refused.
    addRow("employeeA", Action::Merge, u"users/{employeeA}"_s,
           doc({{u"approvedDeviceId"_s, u"device-new"_s}, {u"approvedDeviceInfo"_s, u"Windows PC-ANNA 10.19045"_s},
                {u"deviceApprovedAt"_s, now}}), Allowed);
    addRow("employeeA", Action::Merge, u"users/{employeeA}"_s,
           doc({{u"approvedDeviceId"_s, u"device-wait"_s}, {u"deviceApprovedAt"_s, now}}), Denied);
    addRow("employeeA", Action::Merge, u"users/{employeeA}"_s, doc({{u"approvedDeviceId"_s, u"device-unknown"_s}}), Denied);
    // employeeB has no approved device in the seed, and the first one is accepted without an
    // approved request. employeeA already has device-old, so the stricter case applies there.
    addRow("employeeB", Action::Merge, u"users/{employeeB}"_s,
           doc({{u"approvedDeviceId"_s, u"device-b1"_s}, {u"approvedDeviceInfo"_s, u"Windows PC-BRUNO 10.22631"_s},
                {u"deviceApprovedAt"_s, now}}), Allowed);
    addRow("employeeA", Action::Update, u"users/{employeeA}"_s, company(u"B"_s), Denied);
    // Dropping the company is refused just like changing it, so that a person cannot slip out of
    // the company by deleting the field.
    addRow("employeeA", Action::Update, u"users/{employeeA}"_s, company(remove), Denied);
    addRow("employeeA", Action::Update, u"users/{employeeA}"_s, doc({{u"role"_s, u"amministratore"_s}}), Denied);
    addRow("employeeA", Action::Update, u"users/{employeeA}"_s, doc({{u"roleId"_s, u"roleA"_s}}), Denied);
    addRow("employeeA", Action::Merge, u"users/{employeeA}"_s, doc({{u"permissions"_s, list({u"settings.manage"_s})}}), Denied);
    addRow("employeeA", Action::Update, u"users/{employeeA}"_s, doc({{u"isSuperAdmin"_s, true}}), Denied);
    addRow("employeeA", Action::Update, u"users/{employeeA}"_s, doc({{u"groups"_s, list({u"g1"_s, u"g2"_s})}}), Denied);
    // The data itself is harmless, but a full write replaces the document and would drop the
    // company, the role and the other fields that belong to the server.
    addRow("employeeA", Action::Set, u"users/{employeeA}"_s, doc({{u"name"_s, u"Anna"_s}}), Denied);
    addRow("employeeA", Action::Delete, u"users/{employeeA}"_s, none, Denied);
    addRow("root", Action::Update, u"users/{employeeB}"_s, doc({{u"role"_s, u"amministratore"_s}}), Denied);

    // Other people's users documents: colleagues are visible, admins assign groups only.
    addRow("employeeA", Action::Get, u"users/{adminA}"_s, none, Allowed);
    addRow("employeeA", Action::Get, u"users/{employeeB}"_s, none, Denied);
    addRow("employeeB", Action::Get, u"users/{employeeA}"_s, none, Denied);
    addRow("root", Action::Get, u"users/{employeeB}"_s, none, Allowed);
    addRow("employeeA", Action::Update, u"users/{adminA}"_s, doc({{u"name"_s, u"Capo"_s}}), Denied);
    addRow("adminA", Action::Update, u"users/{employeeA}"_s, doc({{u"groups"_s, list({u"g1"_s, u"g2"_s})}}), Allowed);
    addRow("adminA", Action::Update, u"users/{employeeA}"_s, doc({{u"name"_s, u"Altro"_s}}), Denied);
    addRow("adminA", Action::Update, u"users/{employeeB}"_s, doc({{u"groups"_s, list({u"g1"_s})}}), Denied);
    addRow("employeeB", Action::Create, u"users/{employeeA}-copy"_s, doc({{u"name"_s, u"Falso"_s}}), Denied);

    // Files in a company's folders: its members, and a newcomer only through an open invitation
    // of that company; images only, whoever writes them.
    const QVariantMap invitedToA = doc({{u"inviteToken"_s, u"invito-a"_s}});
    addRow("newcomer", Action::Upload, u"companies/A/profiles/{newcomer}/profile_1.jpg"_s, none, Denied);
    addRow("newcomer", Action::Upload, u"companies/A/profiles/{newcomer}/profile_1.jpg"_s, invitedToA, Allowed);
    addRow("newcomer", Action::Upload, u"companies/A/certificate_files/{newcomer}/ps_1.jpg"_s, invitedToA, Allowed);
    addRow("newcomer", Action::Upload, u"companies/B/profiles/{newcomer}/profile_1.jpg"_s, invitedToA, Denied);
    // The hash of an invented token leads to no invitation document, so this row is refused like
    // the one without a token.
    addRow("newcomer", Action::Upload, u"companies/A/profiles/{newcomer}/profile_1.jpg"_s,
           doc({{u"inviteToken"_s, u"inventato"_s}}), Denied);
    // The invitation is open and is for company A, but employeeB already belongs to company B, and
    // an invitation opens the folders to newcomers only.
    addRow("employeeB", Action::Upload, u"companies/A/profiles/{employeeB}/profile_1.jpg"_s, invitedToA, Denied);
    addRow("employeeA", Action::Upload, u"companies/A/profiles/{employeeA}/profile_1.jpg"_s, none, Allowed);
    addRow("adminA", Action::Upload, u"companies/A/logo.png"_s, doc({{u"contentType"_s, u"image/png"_s}}), Allowed);
    addRow("adminA", Action::Upload, u"companies/A/logo.svg"_s, doc({{u"contentType"_s, u"image/svg+xml"_s}}), Denied);
    addRow("adminA", Action::Upload, u"companies/A/logo.html"_s, doc({{u"contentType"_s, u"text/html"_s}}), Denied);
    addRow("adminA", Action::Upload, u"companies/A/profiles/{employeeA}/profile_2.svg"_s,
           doc({{u"contentType"_s, u"image/svg+xml"_s}}), Denied);

    // A person's folders hold 100 MiB at most: employeeB's profile folder is full (seeded).
    addRow("employeeB", Action::Upload, u"companies/B/profiles/{employeeB}/profile_2.jpg"_s, none, Denied);
    // The allowance is counted per folder: the same person's certificate folder has nothing in it,
    // so this upload goes through while the profile folder is full.
    addRow("employeeB", Action::Upload, u"companies/B/certificate_files/{employeeB}/ps_1.jpg"_s, none, Allowed);

    // Fuel and toll receipts lie under their company: only its members write or remove them.
    addRow("employeeA", Action::Upload, u"fuel-receipts/A/r1.jpg"_s, none, Allowed);
    addRow("employeeB", Action::Upload, u"fuel-receipts/A/r1.jpg"_s, none, Denied);
    addRow("employeeB", Action::RemoveFile, u"fuel-receipts/A/r1.jpg"_s, none, Denied);
    addRow("employeeA", Action::Upload, u"toll-receipts/B/r1.pdf"_s, doc({{u"contentType"_s, u"application/pdf"_s}}), Denied);
    // With no company segment in the path there is nothing to compare the caller's company with,
    // and the upload is refused.
    addRow("employeeA", Action::Upload, u"fuel-receipts/r1.jpg"_s, none, Denied);
    addRow("newcomer", Action::Upload, u"fuel-receipts/A/r2.jpg"_s, none, Denied);
    addRow("adminA", Action::Upload, u"toll-receipts/A/r1.svg"_s, doc({{u"contentType"_s, u"image/svg+xml"_s}}), Denied);
    // Removes the file that the first row of this group uploaded. Upload rows are not undone, so
    // this row has to stay below that one and below the refused removal.
    addRow("employeeA", Action::RemoveFile, u"fuel-receipts/A/r1.jpg"_s, none, Allowed);

    // Server functions, refused where they were misused. The profile save keeps the rules of the
    // role and employee functions: the last administrator stays one, groups and photos are the
    // company's and the server's own, another company's member is out of reach; the address and
    // place searches are for members of a company.
    const auto refusedCall = [&](const char *who, const QString &function, const QString &what,
                                 const QVariantMap &arguments, ErrorCode refusal, const QString &keeps) {
        // Packs a function call into the common columns: the path holds the function's name and
        // the data holds what checkRefusedCall() unpacks. The "case" text is there for the tag,
        // since the arguments are a map and print as nothing. The code is stored as an int so that
        // it can be read back with toInt(). An empty "keeps" means that there is no document to
        // compare.
        addRow(who, Action::Call, function,
               {{u"case"_s, what}, {u"arguments"_s, arguments}, {u"refusal"_s, int(refusal)}, {u"keeps"_s, keeps}}, Denied);
    };
    // Starts from a complete profile, so that a row differs just in whose profile it is and in
    // what it adds. Inserting one map into another overwrites equal keys, so "more" wins over the
    // defaults.
    const auto profileOf = [](const QString &userId, const QVariantMap &more) {
        QVariantMap profile{{u"userId"_s, userId}, {u"name"_s, u"Nome"_s}, {u"surname"_s, u"Cognome"_s},
                            {u"hasDriverLicense"_s, false}, {u"hasCar"_s, false}, {u"certificates"_s, QVariantList()}};
        profile.insert(more);
        return profile;
    };
    const QString saveProfile = u"updateUserProfile"_s;
    // adminA is the one administrator that the seed gives company A, as superA is stored there
    // with the role of an employee. Changing this role would leave the company without any.
    refusedCall("adminA", saveProfile, u"the last administrator demoted"_s, profileOf(u"{adminA}"_s, {{u"role"_s, u"dipendente"_s}, {u"roleId"_s, u"roleA"_s}}),
                ErrorCode::FailedPrecondition, u"users/{adminA}"_s);
    refusedCall("adminA", saveProfile, u"a group of another company"_s, profileOf(u"{employeeA}"_s, {{u"groups"_s, list({u"gruppoB"_s})}}),
                ErrorCode::InvalidArgument, u"users/{employeeA}"_s);
    refusedCall("employeeA", saveProfile, u"a photo from elsewhere"_s, profileOf(u"{employeeA}"_s, {{u"photoUrl"_s, u"https://altrove.example/foto.jpg"_s}}),
                ErrorCode::InvalidArgument, u"users/{employeeA}"_s);
    refusedCall("employeeB", saveProfile, u"another company's member"_s, profileOf(u"{employeeA}"_s, {}), ErrorCode::PermissionDenied, u"users/{employeeA}"_s);
    refusedCall("employeeA", saveProfile, u"a colleague's"_s, profileOf(u"{adminA}"_s, {}), ErrorCode::PermissionDenied, u"users/{adminA}"_s);
    // A super administrator who works in a company is changed or removed by super administrators
    // only, not by that company's administrators.
    refusedCall("adminA", u"assignRoleToUser"_s, u"the super administrator"_s, {{u"userId"_s, u"{superA}"_s}, {u"roleId"_s, u"manager"_s}},
                ErrorCode::PermissionDenied, u"users/{superA}"_s);
    refusedCall("adminA", saveProfile, u"the super administrator's role"_s, profileOf(u"{superA}"_s, {{u"role"_s, u"manager"_s}, {u"roleId"_s, u"manager"_s}}),
                ErrorCode::PermissionDenied, u"users/{superA}"_s);
    refusedCall("adminA", u"deleteEmployee"_s, u"the super administrator"_s, {{u"userId"_s, u"{superA}"_s}},
                ErrorCode::PermissionDenied, u"users/{superA}"_s);
    refusedCall("newcomer", u"geocodeAddress"_s, u"no company"_s, {{u"address"_s, u"Via Po 3, Torino"_s}}, ErrorCode::PermissionDenied, {});
    refusedCall("newcomer", u"searchPlaceSuggestions"_s, u"no company"_s, {{u"input"_s, u"Via Po"_s}}, ErrorCode::PermissionDenied, {});

    // Device requests: each account files its own as pending; approving is the server's.
    const QString ownRequests = u"users/{employeeA}/deviceRequests"_s;
    // The same id, device-x, is created again by the rows below. That works because the document
    // is taken away after each row, and a Create row fails if its document is already there.
    addRow("employeeA", Action::Create, ownRequests + u"/device-x"_s,
           doc({{u"status"_s, u"pending"_s}, {u"fingerprint"_s, u"device-x"_s},
                {u"deviceInfo"_s, u"Windows PC-ANNA 10.19045"_s}, {u"requestedAt"_s, now}}), Allowed);
    addRow("employeeA", Action::Create, ownRequests + u"/device-x"_s,
           doc({{u"status"_s, u"approved"_s}, {u"fingerprint"_s, u"device-x"_s}}), Denied);
    addRow("employeeA", Action::Create, ownRequests + u"/device-x"_s, doc({{u"fingerprint"_s, u"device-x"_s}}), Denied);
    addRow("employeeA", Action::Update, ownRequests + u"/device-wait"_s, doc({{u"status"_s, u"approved"_s}}), Denied);
    addRow("employeeA", Action::Get, ownRequests + u"/device-new"_s, none, Allowed);
    addRow("employeeA", Action::Query, ownRequests, none, Allowed, {u"device-new"_s, u"device-wait"_s});
    // The deletion is undone after the row, so device-new is there again for the rows that follow.
    addRow("employeeA", Action::Delete, ownRequests + u"/device-new"_s, none, Allowed);
    addRow("employeeA", Action::Get, u"users/{employeeB}/deviceRequests/device-b"_s, none, Denied);
    addRow("employeeA", Action::Delete, u"users/{employeeB}/deviceRequests/device-b"_s, none, Denied);
    addRow("employeeB", Action::Create, ownRequests + u"/device-y"_s, doc({{u"status"_s, u"pending"_s}}), Denied);
    addRow("adminA", Action::Query, ownRequests, none, Denied);
    addRow("adminA", Action::Update, ownRequests + u"/device-wait"_s, doc({{u"status"_s, u"approved"_s}}), Denied);
    addRow("root", Action::Get, ownRequests + u"/device-new"_s, none, Denied);

    // companies/{id}: members read their own, admins edit it, super administrators all of them.
    addRow("employeeA", Action::Get, u"companies/A"_s, none, Allowed);
    addRow("employeeA", Action::Get, u"companies/B"_s, none, Denied);
    addRow("employeeB", Action::Get, u"companies/A"_s, none, Denied);
    addRow("employeeB", Action::ListenDocument, u"companies/A"_s, none, Denied);
    addRow("root", Action::Get, u"companies/B"_s, none, Allowed);
    addRow("employeeA", Action::Query, u"companies"_s, doc({{u"__name__"_s, u"A"_s}}), Allowed, {u"A"_s});
    // One id in the list belongs to another company, and that refuses the whole query. It does not
    // come back with company A alone.
    addRow("employeeA", Action::Query, u"companies"_s, doc({{u"__name__"_s, list({u"A"_s, u"B"_s})}}), Denied);
    addRow("employeeA", Action::Query, u"companies"_s, none, Denied);
    addRow("adminA", Action::Query, u"companies"_s, none, Denied);
    addRow("root", Action::Query, u"companies"_s, none, Allowed, {u"A"_s, u"B"_s});
    addRow("adminA", Action::Update, u"companies/A"_s, doc({{u"primaryColor"_s, u"#005f73"_s}}), Allowed);
    addRow("employeeA", Action::Update, u"companies/A"_s, doc({{u"primaryColor"_s, u"#000000"_s}}), Denied);
    addRow("adminA", Action::Update, u"companies/B"_s, doc({{u"primaryColor"_s, u"#000000"_s}}), Denied);
    addRow("root", Action::Update, u"companies/B"_s, doc({{u"primaryColor"_s, u"#0a9396"_s}}), Allowed);
    addRow("adminA", Action::Create, u"companies/C"_s, doc({{u"name"_s, u"Gamma Srl"_s}}), Denied);
    // Company C lasts for this row only. The listener at the end of the table and the claims test
    // both expect exactly A and B, so a company left behind here would break them.
    addRow("root", Action::Create, u"companies/C"_s, doc({{u"name"_s, u"Gamma Srl"_s}}), Allowed);
    addRow("adminA", Action::Delete, u"companies/A"_s, none, Denied);
    addRow("employeeA", Action::Get, u"companies/A/fuel_cards/card1"_s, none, Allowed);
    addRow("employeeB", Action::Get, u"companies/A/fuel_cards/card1"_s, none, Denied);
    addRow("employeeB", Action::Query, u"companies/A/fuel_cards"_s, none, Denied);
    addRow("employeeA", Action::Create, u"companies/A/fuel_cards/card2"_s, doc({{u"number"_s, u"2222"_s}}), Denied);
    addRow("adminA", Action::Create, u"companies/A/fuel_cards/card2"_s, doc({{u"number"_s, u"2222"_s}}), Allowed);

    // roles: members read their company's; only its admins write them.
    addRow("employeeA", Action::Get, u"roles/roleA"_s, none, Allowed);
    addRow("employeeA", Action::Get, u"roles/roleB"_s, none, Denied);
    addRow("employeeA", Action::Query, u"roles"_s, company(u"A"_s), Allowed, {u"roleA"_s});
    addRow("employeeA", Action::Query, u"roles"_s, none, Denied);
    addRow("employeeB", Action::Query, u"roles"_s, company(u"A"_s), Denied);
    addRow("employeeA", Action::Update, u"roles/roleA"_s, doc({{u"permissions"_s, list({u"settings.manage"_s})}}), Denied);
    addRow("employeeA", Action::Create, u"roles/roleNew"_s, doc({{u"companyId"_s, u"A"_s}, {u"name"_s, u"Capo"_s}}), Denied);
    addRow("employeeB", Action::Delete, u"roles/roleA"_s, none, Denied);
    addRow("adminA", Action::Update, u"roles/roleA"_s, doc({{u"permissions"_s, list({u"fuel.view"_s})}}), Allowed);
    // Roles change only in their permissions; the server's tools make, rename and remove them.
    addRow("adminA", Action::Update, u"roles/roleA"_s, doc({{u"name"_s, u"Tecnico"_s}}), Denied);
    addRow("adminA", Action::Create, u"roles/roleNew"_s, doc({{u"companyId"_s, u"A"_s}, {u"name"_s, u"Capo"_s}}), Denied);
    addRow("adminA", Action::Update, u"roles/roleA"_s, company(u"B"_s), Denied);
    addRow("adminA", Action::Update, u"roles/roleB"_s, doc({{u"name"_s, u"Tecnico"_s}}), Denied);
    addRow("adminA", Action::Delete, u"roles/roleA"_s, none, Denied);

    // feature_flags/{companyId}: read by the company's members, written by super administrators.
    addRow("employeeA", Action::Get, u"feature_flags/A"_s, none, Allowed);
    addRow("employeeA", Action::Get, u"feature_flags/B"_s, none, Denied);
    addRow("adminA", Action::Update, u"feature_flags/A"_s, doc({{u"tours"_s, false}}), Denied);
    addRow("adminA", Action::Create, u"feature_flags/C"_s, doc({{u"tours"_s, true}}), Denied);
    addRow("employeeB", Action::Merge, u"feature_flags/B"_s, doc({{u"tours"_s, true}}), Denied);
    addRow("root", Action::Update, u"feature_flags/B"_s, doc({{u"tours"_s, true}}), Allowed);
    addRow("adminA", Action::Merge, u"feature_flags/A"_s, doc({{u"appCustomization"_s, true}}), Denied);
    addRow("root", Action::Merge, u"feature_flags/A"_s, doc({{u"tours"_s, true}}), Allowed);
    // The company list of the flag page: every company and its number of users, for super
    // administrators only.
    addRow("root", Action::Count, u"users"_s, company(u"B"_s), Allowed, {u"{employeeB}"_s});
    addRow("adminA", Action::Count, u"users"_s, company(u"B"_s), Denied);
    addRow("adminA", Action::Count, u"users"_s, none, Denied);
    // For a count only the number of expected ids matters, here three. Naming the people instead
    // of writing 3 shows who is being counted: superA is in company A as well, while root and the
    // newcomer have no company.
    addRow("adminA", Action::Count, u"users"_s, company(u"A"_s), Allowed, {u"{employeeA}"_s, u"{adminA}"_s, u"{superA}"_s});
    addRow("adminA", Action::ListenQuery, u"companies"_s, none, Denied);
    addRow("root", Action::Create, u"feature_flags/C"_s, doc({{u"tours"_s, true}}), Allowed);
    addRow("root", Action::Delete, u"feature_flags/A"_s, none, Allowed);

    // Collections named __x__ are the server's, whoever asks.
    addRow("employeeA", Action::Get, u"__accounts__/{employeeA}"_s, none, Denied);
    addRow("root", Action::Get, u"__accounts__/{employeeA}"_s, none, Denied);
    addRow("root", Action::Query, u"__accounts__"_s, none, Denied);
    addRow("root", Action::Update, u"__accounts__/{root}"_s, doc({{u"displayName"_s, u"X"_s}}), Denied);
    addRow("root", Action::Create, u"__notes__/n1"_s, doc({{u"text"_s, u"nota"_s}}), Denied);
    addRow("adminA", Action::Create, u"companies/A/__secrets__/s1"_s, doc({{u"text"_s, u"segreto"_s}}), Denied);

    // Another company's records, one document at a time.
    addRow("employeeA", Action::Get, u"clients/clientB"_s, none, Denied);
    addRow("employeeA", Action::Update, u"clients/clientB"_s, doc({{u"name"_s, u"Preso"_s}}), Denied);
    addRow("employeeA", Action::Delete, u"clients/clientB"_s, none, Denied);
    addRow("employeeA", Action::Create, u"clients/new"_s, doc({{u"companyId"_s, u"B"_s}, {u"name"_s, u"Bar Nuovo"_s}}), Denied);
    addRow("employeeA", Action::Create, u"clients/new"_s, doc({{u"companyId"_s, u"A"_s}, {u"name"_s, u"Bar Nuovo"_s}}), Allowed);
    // The caller may edit this record, but not hand it to another company: the rules look at the
    // company after the write as well as before it.
    addRow("employeeA", Action::Update, u"clients/clientA"_s, company(u"B"_s), Denied);
    // The queries below expect clientA again, which works because decides() writes the deleted
    // document back.
    addRow("employeeA", Action::Delete, u"clients/clientA"_s, none, Allowed);
    addRow("root", Action::Update, u"clients/clientB"_s, doc({{u"name"_s, u"Bar Milano 2"_s}}), Allowed);
    addRow("employeeB", Action::Get, u"workSessions/wsA"_s, none, Denied);
    addRow("employeeA", Action::Update, u"workSessions/wsA"_s, doc({{u"closed"_s, true}}), Allowed);
    addRow("adminA", Action::Update, u"workSessions/wsB"_s, doc({{u"approved"_s, true}}), Denied);
    addRow("employeeA", Action::Create, u"workSessions/wsNew"_s,
           doc({{u"companyId"_s, u"B"_s}, {u"userId"_s, u"{employeeA}"_s}}), Denied);

    // Queries that could return another company's documents are refused whole, never narrowed.
    addRow("employeeA", Action::Query, u"clients"_s, company(u"A"_s), Allowed, {u"clientA"_s});
    // An "in" condition with a single value proves as much as an equality does, so it is allowed.
    // Two rows below company C is not needed to break it: one foreign company in the list is
    // enough.
    addRow("employeeA", Action::Query, u"clients"_s, company(list({u"A"_s})), Allowed, {u"clientA"_s});
    addRow("employeeA", Action::Query, u"clients"_s, none, Denied);
    addRow("employeeA", Action::Query, u"clients"_s, company(u"B"_s), Denied);
    addRow("employeeA", Action::Query, u"clients"_s, company(list({u"A"_s, u"B"_s})), Denied);
    addRow("employeeA", Action::Query, u"clients"_s, doc({{u"name"_s, u"Bar Milano"_s}}), Denied);
    // With OR the second branch stands alone and matches any client of that name, whatever its
    // company, so the condition on the company no longer limits the result.
    addRow("employeeA", Action::QueryAny, u"clients"_s, doc({{u"companyId"_s, u"A"_s}, {u"name"_s, u"Bar Milano"_s}}), Denied);
    addRow("employeeA", Action::Count, u"clients"_s, company(u"A"_s), Allowed, {u"clientA"_s});
    addRow("employeeA", Action::Count, u"clients"_s, none, Denied);
    addRow("employeeA", Action::Query, u"users"_s, company(u"A"_s), Allowed, {u"{employeeA}"_s, u"{adminA}"_s, u"{superA}"_s});
    addRow("employeeA", Action::Query, u"users"_s, none, Denied);
    // A query for the own id is allowed without a condition on the company. The next row adds a
    // stranger's id and is refused as a whole.
    addRow("employeeA", Action::Query, u"users"_s, doc({{u"__name__"_s, u"{employeeA}"_s}}), Allowed, {u"{employeeA}"_s});
    addRow("employeeA", Action::Query, u"users"_s, doc({{u"__name__"_s, list({u"{employeeA}"_s, u"{employeeB}"_s})}}), Denied);
    addRow("employeeB", Action::Query, u"workSessions"_s, company(u"A"_s), Denied);
    // Naming the own uid is proof enough, without a company: the result can hold no sessions but
    // the caller's. All three seeded sessions of employeeA are expected.
    addRow("employeeA", Action::Query, u"workSessions"_s, doc({{u"userId"_s, u"{employeeA}"_s}}), Allowed,
           {u"wsA"_s, u"wsDoneA"_s, u"wsOldA"_s});

    // Work sessions as the punch clock, the sessions list and the weekly report ask for them.
    const QVariantMap completedOfA = doc({{u"companyId"_s, u"A"_s}, {u"status"_s, u"completed"_s}});
    // The same conditions with the caller's uid added. An employee needs that extra condition to
    // list completed sessions, while the administrator may ask for the whole company with
    // completedOfA.
    QVariantMap ownCompleted = completedOfA;
    ownCompleted.insert(u"userId"_s, u"{employeeA}"_s);
    // No seeded session is active, so the listener has to deliver an empty snapshot. That counts
    // as a delivery and differs from staying silent.
    addRow("employeeA", Action::ListenQuery, u"workSessions"_s,
           doc({{u"userId"_s, u"{employeeA}"_s}, {u"status"_s, u"active"_s}}), Allowed, {});
    addRow("employeeA", Action::Query, u"workSessions"_s, ownCompleted, Allowed, {u"wsDoneA"_s, u"wsOldA"_s});
    addRow("employeeA", Action::Query, u"workSessions"_s, completedOfA, Denied);
    addRow("adminA", Action::Query, u"workSessions"_s, completedOfA, Allowed, {u"wsDoneA"_s, u"wsOldA"_s});
    addRow("adminA", Action::ListenQuery, u"workSessions"_s, company(u"A"_s), Allowed, {u"wsA"_s, u"wsDoneA"_s, u"wsOldA"_s});
    addRow("adminA", Action::Query, u"workSessions"_s, company(u"B"_s), Denied);
    addRow("adminA", Action::Get, u"workSessions/wsDoneA"_s, none, Allowed);
    addRow("employeeB", Action::Get, u"workSessions/wsDoneA"_s, none, Denied);
    addRow("employeeA", Action::Update, u"workSessions/wsDoneA"_s,
           doc({{u"endLocation"_s, u"Via Po 3, 10123 Torino TO"_s}, {u"endAddress"_s, u"Via Po 3, 10123 Torino TO"_s},
                {u"eventLocationWarning"_s, QVariant()}, {u"updatedAt"_s, now}}), Allowed);
    // Receipts may be added until a deadline counted from the session's start. wsDoneA started a
    // day ago and is still within it; the next row tries the same on wsOldA, sixty days old, and
    // is refused.
    addRow("employeeA", Action::Update, u"workSessions/wsDoneA"_s,
           doc({{u"carUsed"_s, true}, {u"carUsedAt"_s, daysAgo(0)},
                {u"carReceiptUrls"_s, list({u"tarvio-file:companies/A/workSessions/wsDoneA/1_r.jpg"_s})}, {u"updatedAt"_s, now}}), Allowed);
    addRow("employeeA", Action::Update, u"workSessions/wsOldA"_s,
           doc({{u"carReceiptUrls"_s, list({u"tarvio-file:companies/A/workSessions/wsOldA/1_r.jpg"_s})}}), Denied);
    addRow("employeeA", Action::Update, u"workSessions/wsDoneA"_s, doc({{u"status"_s, u"active"_s}}), Denied);
    addRow("employeeA", Action::Update, u"workSessions/wsDoneA"_s, doc({{u"endTimestamp"_s, now}}), Denied);
    // The very write refused to the employee in the row above: an administrator may correct the
    // hours of a completed session.
    addRow("adminA", Action::Update, u"workSessions/wsDoneA"_s, doc({{u"endTimestamp"_s, now}}), Allowed);
    addRow("employeeA", Action::Create, u"geofenceAlerts/new"_s,
           doc({{u"userId"_s, u"{employeeA}"_s}, {u"userEmail"_s, u"anna@alfa.example"_s}, {u"companyId"_s, u"A"_s},
                {u"distanceMeters"_s, 2100.5}, {u"radiusMeters"_s, 1500.0}, {u"timestamp"_s, now}}), Allowed);
    addRow("root", Action::Create, u"geofenceAlerts/new"_s,
           doc({{u"userId"_s, u"{root}"_s}, {u"companyId"_s, QVariant()}, {u"timestamp"_s, now}}), Allowed);
    addRow("employeeA", Action::Create, u"geofenceAlerts/new"_s,
           doc({{u"userId"_s, u"{employeeA}"_s}, {u"companyId"_s, u"B"_s}, {u"timestamp"_s, now}}), Denied);
    // An employee may file an alert, as above, but not read the company's list of them.
    addRow("employeeA", Action::Query, u"geofenceAlerts"_s, company(u"A"_s), Denied);
    addRow("root", Action::Query, u"clients"_s, company(u"B"_s), Allowed, {u"clientB"_s});
    // Even a super administrator has to name a company to list clients, whereas the list of
    // companies is open to them without a condition.
    addRow("root", Action::Query, u"clients"_s, none, Denied);
    addRow("root", Action::Query, u"users"_s, company(u"B"_s), Allowed, {u"{employeeB}"_s});

    // A session's hours are the server's: an employee starts it "active" at the server's time and
    // completes it only with the stop, at the server's time again.
    const QVariantMap ownStart = doc({{u"companyId"_s, u"A"_s}, {u"userId"_s, u"{employeeA}"_s},
                                      {u"status"_s, u"active"_s}, {u"startTimestamp"_s, now}});
    QVariantMap completedStart = ownStart;
    // Inserting the second map overwrites the status and adds the end, so the row tries to file a
    // session that was finished the moment it was created.
    completedStart.insert({{u"status"_s, u"completed"_s}, {u"endTimestamp"_s, now}});
    addRow("employeeA", Action::Create, u"workSessions/wsNew"_s, ownStart, Allowed);
    addRow("employeeA", Action::Create, u"workSessions/wsNew"_s, completedStart, Denied);
    // A negative number of days puts the end thirty days ahead, and the next row moves the start
    // thirty days back. Either would stretch the hours of a running session, and both are refused.
    addRow("employeeA", Action::Update, u"workSessions/wsA"_s, doc({{u"endTimestampUtc"_s, daysAgo(-30)}}), Denied);
    addRow("employeeA", Action::Update, u"workSessions/wsA"_s, doc({{u"startTimestamp"_s, daysAgo(30)}}), Denied);
    // The allowed way to finish: the status changes together with an end stamped by the server.
    // The program's own UTC time may come along when it is close to the present, which daysAgo(0)
    // is.
    addRow("employeeA", Action::Update, u"workSessions/wsA"_s,
           doc({{u"status"_s, u"completed"_s}, {u"endTimestamp"_s, now}, {u"endTimestampUtc"_s, daysAgo(0)}}), Allowed);

    // An answer to an event holds its status and the server's time, nothing else.
    const QString ownAnswer = u"events/eventA/availability/{employeeA}"_s;
    addRow("employeeA", Action::Create, ownAnswer, doc({{u"status"_s, u"available"_s}, {u"updatedAt"_s, now}}), Allowed);
    addRow("employeeA", Action::Create, ownAnswer, doc({{u"status"_s, u"available"_s}, {u"updatedAt"_s, daysAgo(20000)}}), Denied);
    addRow("employeeA", Action::Create, ownAnswer,
           doc({{u"status"_s, u"available"_s}, {u"updatedAt"_s, now}, {u"extra"_s, QString(1000, u'x')}}), Denied);

    // An area: assigned at the server's time; statuses only for its streets, with the four values.
    const QVariantMap area = doc({{u"companyId"_s, u"A"_s}, {u"employeeId"_s, u"{employeeA}"_s}, {u"employeeName"_s, u"Anna"_s},
                                  {u"streets"_s, list({u"Via Roma"_s})}, {u"createdAt"_s, now},
                                  {u"createdBy"_s, u"{adminA}"_s}, {u"createdByEmail"_s, u"carlo@alfa.example"_s}});
    // A copy of the allowed area with one field changed, so the refusal can be laid to the
    // creation time alone: 730 days back instead of the server's time.
    QVariantMap backdated = area;
    backdated.insert(u"createdAt"_s, daysAgo(730));
    addRow("adminA", Action::Create, u"assignedAreas/new"_s, area, Allowed);
    addRow("adminA", Action::Create, u"assignedAreas/new"_s, backdated, Denied);
    // Nests three maps, so statusOf("Via Roma", "venduto") writes streetStatuses -> Via Roma -> 3
    // -> venduto. areaA holds just "Via Roma", which is why the row with another street is
    // refused.
    const auto statusOf = [](const QString &street, const QString &status) {
        return doc({{u"streetStatuses"_s, doc({{street, doc({{u"3"_s, status}})}})}});
    };
    addRow("employeeA", Action::Update, u"assignedAreas/areaA"_s, statusOf(u"Via Roma"_s, u"venduto"_s), Allowed);
    addRow("employeeA", Action::Update, u"assignedAreas/areaA"_s, statusOf(u"Via Altrove"_s, u"venduto"_s), Denied);
    addRow("employeeA", Action::Update, u"assignedAreas/areaA"_s, statusOf(u"Via Roma"_s, QString(1000, u'v')), Denied);

    // A missing record reads as another company's.
    for (const QString &collection : {u"sample_products"_s, u"clients"_s, u"appointments"_s, u"warehouse_entries"_s}) {
        // The answer is the same permission error that an existing record of another company
        // gives, so nobody can find out by asking which ids are in use elsewhere.
        addRow("employeeA", Action::Get, collection + u"/missing"_s, none, Denied);
        addRow("employeeB", Action::Get, collection + u"/missing"_s, none, Denied);
    }
    addRow("employeeA", Action::Get, u"sample_products/productA"_s, none, Allowed);

    // Fuel receipts are this server's files.
    const auto fuelEntry = [](const QVariant &receipt) {
        return doc({{u"liters"_s, 20.0}, {u"createdBy"_s, u"{adminA}"_s}, {u"fuelReceiptUrl"_s, receipt}});
    };
    addRow("adminA", Action::Create, u"companies/A/fuel_entries/n1"_s, fuelEntry(QVariant()), Allowed);
    addRow("adminA", Action::Create, u"companies/A/fuel_entries/n1"_s, fuelEntry(u"https://altrove.example/r.jpg"_s), Denied);

    // Listeners: a refused one ends with the error and delivers nothing.
    addRow("employeeA", Action::ListenQuery, u"clients"_s, company(u"A"_s), Allowed, {u"clientA"_s});
    // The same verdicts as for plain queries with these conditions: listening must not show more
    // than reading does.
    addRow("employeeA", Action::ListenQuery, u"clients"_s, none, Denied);
    addRow("employeeA", Action::ListenQuery, u"clients"_s, company(u"B"_s), Denied);
    addRow("employeeB", Action::ListenQuery, u"users"_s, company(u"A"_s), Denied);
    addRow("employeeA", Action::ListenDocument, u"clients/clientB"_s, none, Denied);
    addRow("root", Action::ListenQuery, u"companies"_s, none, Allowed, {u"A"_s, u"B"_s});
}

// Resolves the placeholders and sends the row down one of five ways: listeners, uploads, file
// removals and function calls each have their own check and return early, and reads are judged by
// their outcome. What remains is a document write, which is also compared with the document before
// and after and then put back.
void TestClientAccessRules::decides()
{
    QFETCH(QString, who);
    QFETCH(Action, action);
    QFETCH(QString, path);
    QFETCH(QVariantMap, data);
    QFETCH(bool, allowed);
    QFETCH(QStringList, expectedIds);

    // A name that is not in the map throws here, so a misspelt "who" cannot pass for a refusal.
    ClientProgram &client = *m_clients.at(who);
    const QString resolvedPath = resolve(path);
    const QVariantMap resolvedData = resolve(QVariant(data)).toMap();

    if (action == Action::ListenDocument || action == Action::ListenQuery) {
        // The row does not have to name the id of a single document: if the server has it, the
        // last segment of the path is expected, otherwise nothing. A refused row ignores the
        // value.
        if (action == Action::ListenDocument && m_backend->readAsServer(resolvedPath))
            expectedIds = {resolvedPath.section(u'/', -1)};
        checkListen(client, action, resolvedPath, resolvedData, allowed, resolve(expectedIds));
        return;
    }
    if (action == Action::Upload) {
        // Only the verdict is checked. The file stays in the store after the row, and later rows
        // build on that.
        checkDecision(QCoro::waitFor(performUpload(client.connector.get(), resolvedPath, resolvedData)), allowed, {});
        return;
    }
    if (action == Action::RemoveFile) {
        checkDecision(QCoro::waitFor(performRemoveFile(client.connector.get(), resolvedPath)), allowed, {});
        return;
    }
    if (action == Action::Call) {
        // In a call row the path column holds the function's name, which has no placeholder and
        // comes through resolve() unchanged.
        checkRefusedCall(client, resolvedPath, resolvedData);
        return;
    }
    if (!isWrite(action)) {
        if (action == Action::Get && m_backend->readAsServer(resolvedPath))
            expectedIds = {resolvedPath.section(u'/', -1)};
        checkDecision(QCoro::waitFor(performRead(&client.documents, action, resolvedPath, resolvedData)),
                      allowed, resolve(expectedIds), refusalFor(action, resolvedPath));
        return;
    }

    const std::optional<QVariantMap> before = m_backend->readAsServer(resolvedPath);
    // Guards the table itself: a Create on an existing document would really test an overwrite,
    // and an Update on a missing one could fail for a reason that has nothing to do with the
    // rules.
    QCOMPARE(before.has_value(), action != Action::Create);
    // Set up before the write, so the document is put back on each way out, including the early
    // return of a failed check. An empty "before" means that the document did not exist and is
    // taken away again.
    const auto restore = qScopeGuard([&] { m_backend->restoreAsServer(resolvedPath, before); });
    const Outcome outcome =
        QCoro::waitFor(performWrite(&client.documents, action, resolvedPath, resolvedData));
    checkDecision(outcome, allowed, {}, refusalFor(action, resolvedPath));
    // A failed QCOMPARE returns from checkDecision() only. Without this test the effect would be
    // checked after a wrong verdict and would hide the first failure behind a second one.
    if (QTest::currentTestFailed())
        return;
    checkWriteEffect(action, resolvedPath, resolvedData, allowed, before);
}

// Judges one outcome. An allowed call must have no error and must have read exactly the expected
// ids, or counted as many; a refused one must have failed with the expected code, because another
// error would mean that the call never got as far as the rules.
void TestClientAccessRules::checkDecision(const Outcome &outcome, bool allowed,
                                          const QStringList &expectedIds, ErrorCode refusal)
{
    if (allowed) {
        QVERIFY2(!outcome.error, qPrintable(outcome.error ? outcome.error->toString() : QString()));
        // A count carries no ids, so its number is compared with the length of the expected list.
        if (outcome.count)
            QCOMPARE(*outcome.count, qint64(expectedIds.size()));
        else
            QCOMPARE(outcome.ids, expectedIds);
        return;
    }
    QVERIFY2(outcome.error, "the call succeeded");
    QCOMPARE(int(outcome.error->code()), int(refusal));
    // The text is checked for permission errors alone; the other codes come with messages of their
    // own.
    if (refusal == ErrorCode::PermissionDenied)
        QVERIFY2(outcome.error->message().startsWith(u"Permesso negato"),
                 qPrintable(outcome.error->message()));
}

// A refused call answers its error and leaves what it would have changed as it was.
void TestClientAccessRules::checkRefusedCall(ClientProgram &client, const QString &function,
                                             const QVariantMap &data)
{
    // The document named in "keeps" is read before and after the call. With no name there is
    // nothing to read, and the check ends with the error code.
    const QString kept = data.value(u"keeps"_s).toString();
    const std::optional<QVariantMap> before = kept.isEmpty() ? std::nullopt : m_backend->readAsServer(kept);
    const Outcome outcome = QCoro::waitFor(performCall(client.connector.get(), function, data.value(u"arguments"_s).toMap()));
    QVERIFY2(outcome.error, "the call succeeded");
    QCOMPARE(int(outcome.error->code()), data.value(u"refusal"_s).toInt());
    if (!kept.isEmpty())
        QCOMPARE(m_backend->readAsServer(kept), before);
}

// What the server holds afterwards: the write applied when allowed, nothing changed when refused.
void TestClientAccessRules::checkWriteEffect(Action action, const QString &path,
                                             const QVariantMap &data, bool allowed,
                                             const std::optional<QVariantMap> &before)
{
    const std::optional<QVariantMap> after = m_backend->readAsServer(path);
    if (!allowed) {
        // Compares the whole document, and also its absence: a refused Create must leave nothing
        // behind, not even an empty document.
        QCOMPARE(after, before);
        return;
    }
    if (action == Action::Delete) {
        QVERIFY(!after);
        return;
    }
    QVERIFY(after);
    // A full write must leave exactly the written fields. Comparing the keys shows a field that
    // survived from the old document, which the loop below would miss, since it looks at the
    // written fields only.
    if (action == Action::Create || action == Action::Set)
        QCOMPARE(after->keys(), data.keys());
    // For a merge or an update this covers the fields that were written, not the rest of the
    // document. Keys are looked up as top-level fields, so a row with a dotted path would not be
    // found here.
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        const QVariant stored = after->value(it.key());
        // The server's time cannot be known beforehand, so it is enough that a real Timestamp has
        // taken the sentinel's place.
        if (isSentinelOf(it.value(), FieldValue::Kind::ServerTimestamp))
            QCOMPARE(stored.metaType(), QMetaType::fromType<Timestamp>());
        else if (isSentinelOf(it.value(), FieldValue::Kind::Delete))
            QVERIFY(!after->contains(it.key()));
        else
            QCOMPARE(stored, it.value());
    }
}

// Opens a listener, waits for its first sign of life and judges that alone. Documents and queries
// report to the same recorder, so the checks below serve both.
void TestClientAccessRules::checkListen(ClientProgram &client, Action action, const QString &path,
                                        const QVariantMap &conditions, bool allowed,
                                        const QStringList &expectedIds)
{
    ListenRecorder recorder;
    // Kept in a variable declared after the recorder, so it is destroyed first and the handlers do
    // not outlive the object they write to.
    const Subscription subscription =
        action == Action::ListenDocument
            ? client.documents.doc(path).listen(
                  &recorder, [&](const DocumentSnapshot &snapshot) { recorder.onDocument(snapshot); },
                  recorder.onError())
            : queryFor(client.documents, action, path, conditions)
                  .listen(&recorder, [&](const QuerySnapshot &snapshot) { recorder.onQuery(snapshot); },
                          recorder.onError());
    QTRY_VERIFY_WITH_TIMEOUT(recorder.settled(), kListenerTimeoutMs);
    if (allowed) {
        QVERIFY2(!recorder.error, qPrintable(recorder.error ? recorder.error->toString() : QString()));
        // Only the first snapshot is compared: it shows the state at the time of listening.
        QCOMPARE(recorder.deliveries.first(), expectedIds);
        return;
    }
    // The recorder is settled at this point, so no deliveries means that there is an error. That
    // makes it valid to read the error's code in the next check.
    QVERIFY2(recorder.deliveries.isEmpty(), "the refused listener delivered a snapshot");
    QCOMPARE(int(recorder.error->code()), int(ErrorCode::PermissionDenied));
}

// One refused write refuses the whole batch, over any connector.
void TestClientAccessRules::refusedBatchWritesNothing()
{
    // The first two writes are ones that employeeA may make on their own; the third touches a
    // client of company B. If the batch were applied piece by piece, the first two would be found
    // on the server.
    ClientProgram &client = *m_clients.at(u"employeeA"_s);
    const QString profile = resolve(u"users/{employeeA}"_s);
    const std::optional<QVariantMap> profileBefore = m_backend->readAsServer(profile);
    // Matters when a check fails: should the batch have been written after all, the new client and
    // the changed name are cleared away before the next test runs.
    const auto restore = qScopeGuard([&] {
        m_backend->restoreAsServer(u"clients/batchNew"_s, std::nullopt);
        m_backend->restoreAsServer(profile, profileBefore);
    });

    WriteBatch batch = client.documents.batch();
    batch.set(client.documents.doc(u"clients/batchNew"_s),
              {{u"companyId"_s, u"A"_s}, {u"name"_s, u"Bar Nuovo"_s}});
    batch.update(client.documents.doc(profile), {{u"name"_s, u"Anna B."_s}});
    batch.update(client.documents.doc(u"clients/clientB"_s), {{u"name"_s, u"Preso"_s}});
    QVERIFY(expectError(batch.commit(), ErrorCode::PermissionDenied));

    QVERIFY(!m_backend->readAsServer(u"clients/batchNew"_s));
    QCOMPARE(m_backend->readAsServer(profile), profileBefore);
    // Expects the seeded name, so it relies on the table having put clientB back after root
    // renamed it.
    QCOMPARE(m_backend->readAsServer(u"clients/clientB"_s)->value(u"name"_s), QVariant(u"Bar Milano"_s));
}

void TestClientAccessRules::batchIsJudgedWriteByWrite_data()
{
    // "start N" creates session N as active, "stop N" completes it, in the batch's order.
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<bool>("allowed");
    // The second start finds the first one still active. The next row shows that a stop further
    // down the batch does not save it, because the second start has already been judged by then.
    QTest::newRow("two starts") << QStringList{u"start 1"_s, u"start 2"_s} << false;
    QTest::newRow("two starts, the first stopped after the second")
        << QStringList{u"start 1"_s, u"start 2"_s, u"stop 1"_s} << false;
    // Here the stop stands between the two starts, so no session is active when the second one is
    // judged.
    QTest::newRow("a start, its stop, the next start")
        << QStringList{u"start 1"_s, u"stop 1"_s, u"start 2"_s} << true;
}

// The rule of one running session per user holds inside a batch: each write is judged by what
// the writes before it in the same batch leave.
void TestClientAccessRules::batchIsJudgedWriteByWrite()
{
    QFETCH(QStringList, writes);
    QFETCH(bool, allowed);

    ClientProgram &client = *m_clients.at(u"employeeA"_s);
    // Takes the part after the space, so "start 1" and "stop 1" both mean workSessions/batch1 and
    // the stop updates the document made by the start.
    const auto pathOf = [](const QString &write) -> QString { return u"workSessions/batch"_s + write.section(u' ', 1); };
    const auto restore = qScopeGuard([&] {
        for (const QString &write : writes)
            m_backend->restoreAsServer(pathOf(write), std::nullopt);
    });
    WriteBatch batch = client.documents.batch();
    for (const QString &write : writes) {
        const DocumentRef ref = client.documents.doc(pathOf(write));
        // A start is a full write of a new document. A stop is an update of one that exists just
        // through an earlier write of the same batch, so the order of the list has to be kept.
        if (write.startsWith(u"start"))
            batch.set(ref, {{u"companyId"_s, u"A"_s}, {u"userId"_s, resolve(u"{employeeA}"_s)},
                            {u"status"_s, u"active"_s}, {u"startTimestamp"_s, FieldValue::serverTimestamp()}});
        else
            batch.update(ref, {{u"status"_s, u"completed"_s}, {u"endTimestamp"_s, FieldValue::serverTimestamp()}});
    }

    // The caller has the right to start a session but the state forbids it, hence
    // FailedPrecondition and not PermissionDenied. None of the sessions may be left, not even the
    // first, which would have been fine alone.
    if (!allowed) {
        QVERIFY(expectError(batch.commit(), ErrorCode::FailedPrecondition));
        for (const QString &write : writes)
            QVERIFY(!m_backend->readAsServer(pathOf(write)));
        return;
    }
    await(batch.commit());
    // These checks fit the one allowed row, which ends with session 1 completed and session 2
    // active. Another allowed row with a different ending would need its own.
    QCOMPARE(m_backend->readAsServer(pathOf(u"stop 1"_s))->value(u"status"_s), QVariant(u"completed"_s));
    QCOMPARE(m_backend->readAsServer(pathOf(u"start 2"_s))->value(u"status"_s), QVariant(u"active"_s));
}

// Two programs of one user start a session at the same moment: the rules read the sessions
// inside the commit's transaction, so exactly one start is written and the other is told why.
void TestClientAccessRules::simultaneousStartsLeaveOneActiveSession()
{
    // Both programs are signed in to employeeA's account, so the rules see the same uid twice, but
    // each has its own connector and its commits can overlap.
    ClientProgram &first = *m_clients.at(u"employeeA"_s);
    const std::unique_ptr<ClientProgram> second = m_backend->newClient();
    await(second->accounts.signInWithEmailAndPassword(u"anna@alfa.example"_s, kPassword));
    const QString pathA = u"workSessions/raceA"_s;
    const QString pathB = u"workSessions/raceB"_s;
    const auto restore = qScopeGuard([&] {
        m_backend->restoreAsServer(pathA, std::nullopt);
        m_backend->restoreAsServer(pathB, std::nullopt);
    });
    const QVariantMap start{{u"companyId"_s, u"A"_s}, {u"userId"_s, resolve(u"{employeeA}"_s)},
                            {u"status"_s, u"active"_s}, {u"startTimestamp"_s, FieldValue::serverTimestamp()}};

    // Both writes are started before either is waited for. A QCoro task begins to run when it is
    // called, so waiting for the first one before making the second would turn the race into two
    // calls in a row.
    QCoro::Task<Outcome> fromFirst = performWrite(&first.documents, Action::Create, pathA, start);
    QCoro::Task<Outcome> fromSecond = performWrite(&second->documents, Action::Create, pathB, start);
    const Outcome a = QCoro::waitFor(std::move(fromFirst));
    const Outcome b = QCoro::waitFor(std::move(fromSecond));

    // Counts the errors as 0 or 1 each. A sum of 0 would mean two active sessions and a sum of 2
    // that both were turned away. Which of the two wins is left open.
    QCOMPARE(int(a.error.has_value()) + int(b.error.has_value()), 1);
    // Exactly one error is present after the check above, so one of the two can always be read.
    const BackendError &refused = a.error ? *a.error : *b.error;
    QCOMPARE(refused.code(), ErrorCode::FailedPrecondition);
    QCOMPARE(refused.message(), u"Hai già una sessione di lavoro attiva."_s);
    // Ties the answer to the stored state for each program: the session exists exactly when its
    // own call reported no error.
    QCOMPARE(m_backend->readAsServer(pathA).has_value(), !a.error);
    QCOMPARE(m_backend->readAsServer(pathB).has_value(), !b.error);
}

// Receipts go where the program puts them, for the owner's own session until its deadline.
void TestClientAccessRules::receiptsGoOnlyToTheOwnSessionInTime()
{
    // Works through the file interface directly, because the test needs the address that an upload
    // returns, and the table's upload rows do not keep it.
    Files anna(m_clients.at(u"employeeA"_s)->connector.get());
    Files carlo(m_clients.at(u"adminA"_s)->connector.get());
    const QString receipt = u"companies/A/workSessions/wsDoneA/1717000000000_scontrino.jpg"_s;
    const QByteArray photo("\xff\xd8\xff\xe0 ricevuta");

    // The upload answers with an address that is used to read the file back. The same bytes must
    // come out, and the address is kept for the last check.
    const QString url = await(anna.put(receipt, photo, u"image/jpeg"_s));
    QVERIFY(!url.isEmpty());
    QCOMPARE(await(anna.bytes(url)), photo);
    // Each refusal from here on changes one thing against the upload that worked: the session is
    // too old, then the type is not an image, then the folder is that of another company, then the
    // caller is not the session's owner.
    QVERIFY(expectError(anna.put(u"companies/A/workSessions/wsOldA/1_scontrino.jpg"_s, photo, u"image/jpeg"_s),
                        ErrorCode::PermissionDenied));
    QVERIFY(expectError(anna.put(u"companies/A/workSessions/wsDoneA/2_nota.html"_s, "<p>", u"text/html"_s),
                        ErrorCode::PermissionDenied));
    QVERIFY(expectError(anna.put(u"companies/B/workSessions/wsDoneA/3_scontrino.jpg"_s, photo, u"image/jpeg"_s),
                        ErrorCode::PermissionDenied));
    QVERIFY(expectError(carlo.put(u"companies/A/workSessions/wsDoneA/4_scontrino.jpg"_s, photo, u"image/jpeg"_s),
                        ErrorCode::PermissionDenied));
    // The administrator may not add a receipt to somebody else's session but may remove one. The
    // address must then lead to nothing, for the employee who uploaded it too.
    await(carlo.remove(receipt));
    QVERIFY(expectError(anna.bytes(url), ErrorCode::NotFound));
}

// The rules judge the token, so a claim granted meanwhile counts only from the next token on.
void TestClientAccessRules::claimsCountOnceTheTokenIsRefreshed()
{
    // Uses an account of its own: root already has the claim from the setup, so the step from not
    // having it to having it could not be seen there.
    const QString email = u"nuovo.gestore@tarvio.example"_s;
    const QString uid = m_backend->createAccount(email, kPassword);
    const std::unique_ptr<ClientProgram> client = m_backend->newClient();
    await(client->accounts.signInWithEmailAndPassword(email, kPassword));
    const Query allCompanies = client->documents.collection(u"companies"_s);
    QVERIFY(expectError(allCompanies.get(), ErrorCode::PermissionDenied));

    m_backend->core().accounts().setCustomClaims(uid, {{u"isSuperAdmin"_s, true}});
    // The claim is already stored on the account, but the program still sends the token from its
    // sign-in, so the answer has not changed.
    QVERIFY(expectError(allCompanies.get(), ErrorCode::PermissionDenied));

    // Forces a new token, and the same query object now succeeds. Nothing else has changed between
    // the two attempts.
    const IdTokenResult token = await(client->accounts.idTokenResult(true));
    QCOMPARE(token.claims.value(u"isSuperAdmin"_s), QVariant(true));
    const QuerySnapshot companies = await(allCompanies.get());
    QCOMPARE(sortedIds(companies.docs()), QStringList({u"A"_s, u"B"_s}));
}

// A listener keeps its caller; once that caller may no longer read the query, the next change
// ends the listener instead of reaching it.
void TestClientAccessRules::listenerEndsWhenTheCallerLosesAccess()
{
    // A separate account is moved to the other company, so that the people shared with the other
    // tests stay where they are.
    const QString email = u"trasferito@alfa.example"_s;
    const QString uid = m_backend->createAccount(email, kPassword);
    const QString profile = u"users/"_s + uid;
    const std::optional<QVariantMap> clientBefore = m_backend->readAsServer(u"clients/clientA"_s);
    const auto restore = qScopeGuard([&] {
        m_backend->restoreAsServer(profile, std::nullopt);
        m_backend->restoreAsServer(u"clients/clientA"_s, clientBefore);
    });
    // The profile places the account in company A. It has to be there before the program listens,
    // as the first snapshot is expected to be allowed.
    m_backend->commitAsServer({Write::set(profile, {{u"companyId"_s, u"A"_s}, {u"role"_s, u"dipendente"_s}})});
    const std::unique_ptr<ClientProgram> client = m_backend->newClient();
    await(client->accounts.signInWithEmailAndPassword(email, kPassword));

    ListenRecorder recorder;
    const Subscription subscription =
        client->documents.collection(u"clients"_s)
            .where(u"companyId"_s, FilterOp::Equal, u"A"_s)
            .listen(&recorder, [&](const QuerySnapshot &snapshot) { recorder.onQuery(snapshot); },
                    recorder.onError());
    // Waits for the first snapshot before the company changes. Otherwise the listener could be
    // refused at the start, and the test would not show how a running one ends.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.deliveries.size(), 1, kListenerTimeoutMs);
    QCOMPARE(recorder.deliveries.first(), QStringList{u"clientA"_s});

    // Two commits, in this order: first the right to read goes, then a client that the query
    // matches changes. In the other order the change would still be delivered lawfully.
    m_backend->commitAsServer({Write::merge(profile, {{u"companyId"_s, u"B"_s}})});
    m_backend->commitAsServer({Write::merge(u"clients/clientA"_s, {{u"name"_s, u"Bar Roma Centro"_s}})});
    QTRY_VERIFY_WITH_TIMEOUT(recorder.error.has_value(), kListenerTimeoutMs);
    QCOMPARE(int(recorder.error->code()), int(ErrorCode::PermissionDenied));
    // Still the first snapshot alone: the new name of the client did not get through before the
    // error.
    QCOMPARE(recorder.deliveries.size(), 1);
}

void TestClientAccessRules::ledgerEntriesNeedTheirStockChange_data()
{
    QTest::addColumn<bool>("writesStock");
    QTest::addColumn<QList<qint64>>("entries");
    QTest::addColumn<bool>("allowed");
    // The delivery takes 2 from the seeded 5, so the same batch sets the product's quantity to 3.
    QTest::newRow("a delivery with its stock") << true << QList<qint64>{-2} << true;
    QTest::newRow("a pair with no stock change") << false << QList<qint64>{1000, -1000} << false;
    // The lowest value plus one is exactly the negative of the highest, so the two entries add up
    // to 0 without overflowing and the stock stays at 5. The sum looks right, which leaves the
    // size of the single quantities as the reason for refusing.
    QTest::newRow("a pair netting zero past the bound")
        << true << QList<qint64>{std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min() + 1} << false;
}

// Ledger entries go with the stock change of their own product, each of a bounded quantity.
void TestClientAccessRules::ledgerEntriesNeedTheirStockChange()
{
    QFETCH(bool, writesStock);
    QFETCH(QList<qint64>, entries);
    QFETCH(bool, allowed);
    ClientProgram &client = *m_clients.at(u"employeeA"_s);
    // Kept for two uses: putting the product back after each row, and showing that a refused batch
    // left it untouched.
    const std::optional<QVariantMap> productBefore = m_backend->readAsServer(u"sample_products/productA"_s);
    const auto restore = qScopeGuard([&] {
        m_backend->restoreAsServer(u"sample_products/productA"_s, productBefore);
        for (qsizetype i = 0; i < entries.size(); ++i)
            m_backend->restoreAsServer(u"warehouse_entries/ledger%1"_s.arg(i), std::nullopt);
    });
    // Sum of the entries, which the product's new quantity has to match. Adding in the order of
    // the list stays within 64 bits for the given rows.
    qint64 net = 0;
    WriteBatch batch = client.documents.batch();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const qint64 quantity = entries.at(i);
        net += quantity;
        // Each entry gets an id from its position, which the cleanup above uses again. The type
        // follows the sign: 0 for a positive quantity, 1 otherwise.
        batch.set(client.documents.doc(u"warehouse_entries/ledger%1"_s.arg(i)),
                  {{u"companyId"_s, u"A"_s}, {u"productId"_s, u"productA"_s}, {u"quantity"_s, quantity},
                   {u"type"_s, qint64(quantity > 0 ? 0 : 1)}});
    }
    // The 5 is productA's seeded quantity and has to be changed together with the seed. The update
    // goes into the same batch, since an entry is judged along with the stock change beside it.
    if (writesStock)
        batch.update(client.documents.doc(u"sample_products/productA"_s), {{u"quantity"_s, qint64(5) + net}});
    if (!allowed) {
        QVERIFY(expectError(batch.commit(), ErrorCode::PermissionDenied));
        // Looking at the first entry is enough to show that the batch left nothing, because each
        // row has at least one.
        QVERIFY(!m_backend->readAsServer(u"warehouse_entries/ledger0"_s));
        QCOMPARE(m_backend->readAsServer(u"sample_products/productA"_s), productBefore);
        return;
    }
    await(batch.commit());
    QCOMPARE(m_backend->readAsServer(u"sample_products/productA"_s)->value(u"quantity"_s).toLongLong(), 5 + net);
}

namespace {

// A studio with its owner, both made by the server's tools as "tarvio-admin create-studio" does.
QString makeStudioOwner(RulesBackend &backend, const QString &studio, const QString &email)
{
    // Ownership is set in two places, in the account's claims and in the studio's member document.
    // The claims are given before any sign-in, so the first token already carries them and no
    // refresh is needed.
    const QString uid = backend.createAccount(email, kPassword);
    backend.core().accounts().setCustomClaims(uid, {{u"studioId"_s, studio}, {u"studioRole"_s, u"owner"_s},
                                                    {u"studioMemberId"_s, uid}});
    backend.commitAsServer({Write::set(u"studios/"_s % studio % u"/members/"_s % uid, {{u"uid"_s, uid}, {u"role"_s, u"owner"_s}})});
    return uid;
}

QVariantMap claimsRequest(const QString &studio, const QString &member)
{
    // Asks for a studio role for the given member. The company is sent as an explicit null, not
    // left out.
    return {{u"userId"_s, member}, {u"role"_s, u"studio"_s}, {u"studioId"_s, studio}, {u"companyId"_s, QVariant()}};
}

} // namespace

// One studio's owner cannot take over another studio's only owner by writing a member document
// for them, and an owner removed from the team gives and takes claims no more.
void TestClientAccessRules::studioClaimsStayWithTheirStudio()
{
    // The owner of the first studio never signs in here; that account is only the target. The
    // calls are made by the owner of the second studio.
    const QString first = makeStudioOwner(*m_backend, u"studioUno"_s, u"titolare@uno.example"_s);
    const QString second = makeStudioOwner(*m_backend, u"studioDue"_s, u"titolare@due.example"_s);
    const std::unique_ptr<ClientProgram> intruder = m_backend->newClient();
    await(intruder->accounts.signInWithEmailAndPassword(u"titolare@due.example"_s, kPassword));
    // This write is expected to succeed, since owners manage the members of their own studio. The
    // test is about the next step: the member document must not be enough to get the claims
    // changed.
    await(intruder->documents.doc(u"studios/studioDue/members/"_s + first).set({{u"uid"_s, first}, {u"role"_s, u"owner"_s}}));

    // A copy of the claims from before the attempt. Comparing all of them afterwards shows a
    // change in any claim, not just in the studio's.
    const QVariantMap before = m_backend->core().accounts().findByUid(first)->customClaims;
    const Outcome takeover = QCoro::waitFor(performCall(intruder->connector.get(), u"setClaims"_s, claimsRequest(u"studioDue"_s, first)));
    QVERIFY(takeover.error);
    QCOMPARE(takeover.error->code(), ErrorCode::FailedPrecondition);
    QCOMPARE(m_backend->core().accounts().findByUid(first)->customClaims, before);

    // The second studio's owner leaves its team; the token still names the studio.
    m_backend->commitAsServer({Write::remove(u"studios/studioDue/members/"_s + second)});
    // A new account that belongs to no studio, so the earlier reason for refusing does not apply,
    // and the refusal can only come from the caller no longer being on the team.
    const QString helper = m_backend->createAccount(u"aiuto@due.example"_s, kPassword);
    // Written by the server, because the former owner is no longer supposed to be able to do it.
    m_backend->commitAsServer({Write::set(u"studios/studioDue/members/"_s + helper, {{u"uid"_s, helper}, {u"role"_s, u"owner"_s}})});
    const Outcome removed = QCoro::waitFor(performCall(intruder->connector.get(), u"setClaims"_s, claimsRequest(u"studioDue"_s, helper)));
    QVERIFY(removed.error);
    QCOMPARE(removed.error->code(), ErrorCode::PermissionDenied);
    // The helper had no claims to begin with, so the studio's id appearing there would show that
    // the call had worked in spite of its error.
    QVERIFY(!m_backend->core().accounts().findByUid(helper)->customClaims.contains(u"studioId"_s));
}

// Removing a member ends its listeners on the studio's documents at once, as a role change does
// for a company's: a removed collaborator hears of no further export.
void TestClientAccessRules::removedStudioMemberStopsHearingTheStudio()
{
    const QString studio = u"studioTre"_s;
    const QString uid = m_backend->createAccount(u"collaboratore@tre.example"_s, kPassword);
    // Given before the sign-in, as for the owners above, so that the token names the studio from
    // the start.
    m_backend->core().accounts().setCustomClaims(uid, {{u"studioId"_s, studio}, {u"studioRole"_s, u"collaborator"_s},
                                                       {u"studioMemberId"_s, uid}});
    const QString member = u"studios/"_s % studio % u"/members/"_s % uid;
    // The member document and a first export are written together, so the listener has something
    // to deliver in its first snapshot.
    m_backend->commitAsServer({Write::set(member, {{u"uid"_s, uid}, {u"role"_s, u"collaborator"_s}}),
                               Write::set(u"studios/"_s % studio % u"/exportLogs/first"_s, {{u"period"_s, u"2025-03"_s}})});
    const std::unique_ptr<ClientProgram> client = m_backend->newClient();
    await(client->accounts.signInWithEmailAndPassword(u"collaboratore@tre.example"_s, kPassword));

    ListenRecorder recorder;
    const Subscription subscription =
        client->documents.collection(u"studios/"_s % studio % u"/exportLogs"_s)
            .listen(&recorder, [&](const QuerySnapshot &snapshot) { recorder.onQuery(snapshot); }, recorder.onError());
    // The listener has to be running before the member is removed; a refusal at the start would
    // look the same as the ending tested below.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.deliveries.size(), 1, kListenerTimeoutMs);
    QCOMPARE(recorder.deliveries.first(), QStringList{u"first"_s});

    // The token still names the studio after this, so what ends the listener is the missing member
    // document. The second export follows at once and must not arrive.
    m_backend->commitAsServer({Write::remove(member)});
    m_backend->commitAsServer({Write::set(u"studios/"_s % studio % u"/exportLogs/second"_s, {{u"period"_s, u"2025-04"_s}})});
    QTRY_VERIFY_WITH_TIMEOUT(recorder.error.has_value(), kListenerTimeoutMs);
    QCOMPARE(int(recorder.error->code()), int(ErrorCode::PermissionDenied));
    // A second delivery here would mean that the new export reached somebody who had already been
    // removed.
    QCOMPARE(recorder.deliveries.size(), 1);
}

// What a company administrator is refused (the table above), another super administrator may
// do: change the role of the one who works in the company, through either function, and remove
// the account.
void TestClientAccessRules::superAdministratorsChangeASuperAdministrator()
{
    ClientProgram &root = *m_clients.at(u"root"_s);
    const QString uid = m_uids.value(u"superA"_s);
    const QString profile = u"users/"_s + uid;
    // Reads the stored role anew at each use. A missing document gives an empty string instead of
    // an access to an empty optional, so the comparison fails cleanly.
    const auto roleStored = [&] { return m_backend->readAsServer(profile).value_or(QVariantMap()).value(u"roleId"_s).toString(); };
    // The same arguments that are refused to adminA in the table, with root as the caller, so the
    // two results differ by who asks.
    const Outcome assigned = QCoro::waitFor(
        performCall(root.connector.get(), u"assignRoleToUser"_s, {{u"userId"_s, uid}, {u"roleId"_s, u"manager"_s}}));
    QVERIFY2(!assigned.error, assigned.error ? qPrintable(assigned.error->message()) : "");
    QCOMPARE(roleStored(), u"manager"_s);

    // Sets the role back to roleA after the step above made it "manager". Since the value differs
    // from the one before, the next check shows that this second function really wrote it.
    const QVariantMap saved{{u"userId"_s, uid}, {u"name"_s, u"Sara"_s}, {u"surname"_s, u"Conti"_s},
                            {u"hasDriverLicense"_s, false}, {u"hasCar"_s, false}, {u"certificates"_s, QVariantList()},
                            {u"role"_s, u"dipendente"_s}, {u"roleId"_s, u"roleA"_s}};
    const Outcome profileSaved = QCoro::waitFor(performCall(root.connector.get(), u"updateUserProfile"_s, saved));
    QVERIFY2(!profileSaved.error, profileSaved.error ? qPrintable(profileSaved.error->message()) : "");
    QCOMPARE(roleStored(), u"roleA"_s);

    // Has to come after both role changes, as it removes the profile they work on. The table
    // counts superA among company A's users, which is why this test runs after it.
    const Outcome deleted = QCoro::waitFor(performCall(root.connector.get(), u"deleteEmployee"_s, {{u"userId"_s, uid}}));
    QVERIFY2(!deleted.error, deleted.error ? qPrintable(deleted.error->message()) : "");
    QVERIFY(!m_backend->readAsServer(profile));
}

// Starts the tests with a QCoreApplication, which brings the event loop that the waiting needs but
// no display. The moc file is included below because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestClientAccessRules)
#include "tst_client_access_rules.moc"
