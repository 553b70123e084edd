/*
 * Serves three registered functions for studios: one brings an account's claims in line with its
 * member document, one hands out the download link of an earlier export, and one builds a new
 * export. An export checks arguments, rights and limits, reads the sessions day by day, lets a
 * pool thread build the file, then stores it, logs it and trims older files. The log records tie
 * these together: the hourly limit counts them, the trimming marks them and the link lookup reads
 * them. A state object shared with suspended exports counts the running ones and tells them when
 * their owner is gone.
 */
#include "server/functions/studio_functions.h"

#include "server/accounts/account_service.h"
#include "server/engine/document_engine.h"
#include "server/file_store.h"
#include "server/functions/function_arguments.h"
#include "server/functions/function_registry.h"
#include "server/functions/studio_export_file.h"
#include "server/rules/studio_membership.h"

#include "protocol/field_value.h"
#include "protocol/resource_path.h"
#include "protocol/timestamp.h"
#include "protocol/value.h"
#include "protocol/write.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QFuture>
#include <QPromise>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimeZone>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tarvio {

using namespace arguments;

// Held by shared_ptr so that an export resuming after StudioFunctions was destroyed can still read
// `alive` and give back its slot. The counts are plain integers without a lock: the coroutine
// changes them, and the pool job must not.
struct StudioFunctions::Shared {
    bool alive = true;
    int runningExports = 0;
    QHash<QString, int> runningByStudio;
};

namespace {

// A refused period or format is repeated in the error text, so these bounds also limit the length
// of that message.
constexpr qsizetype kMaxMemberIdLength = 320;
constexpr qsizetype kMaxPeriodLength = 16;
constexpr qsizetype kMaxFormatLength = 32;
// The accepted values of the "format" argument. Each also selects a template by its "software"
// field and becomes part of the file path, so a new entry must be fit for a path.
const QStringList kSoftware{u"csv"_s, u"zucchetti"_s, u"teamsystem"_s, u"inaz"_s};

QString text(const QVariant &value)
{
    return valueKind(value) == ValueKind::String ? value.toString() : QString();
}

// Ids become parts of document and file paths, so they are checked here before a path is built
// from them.
QString requireId(const QVariantMap &data, const QString &key, const QString &missing)
{
    const QString id = requiredArgument(data, key, missing, studio::kMaxIdLength);
    if (!studio::isUsableId(id))
        refuse(ErrorCode::InvalidArgument, u"Identificativo non valido: "_s % id);
    return id;
}

void requireCaller(const FunctionContext &context)
{
    if (!context.caller.isSignedIn() && !context.caller.isServer())
        refuse(ErrorCode::Unauthenticated, u"Accesso richiesto."_s);
}

// The account as the server keeps it now, not as an older token carried it.
Caller storedCaller(const AccountInfo &account)
{
    return Caller::user(account.uid, account.email, account.customClaims);
}

// Studio rights come from the member documents and the claims stored now, on every call.
bool isStoredOwner(const FunctionContext &context, const QString &studioId)
{
    if (context.caller.isServer())
        return true;
    // A caller whose account no longer exists is no owner, whatever the token says.
    const std::optional<AccountInfo> account =
        context.caller.isSignedIn() ? context.accounts.findByUid(context.caller.uid) : std::nullopt;
    return account && studio::isOwner(storedCaller(*account), context.documents, studioId);
}

// An account belongs to one studio at a time: another studio's owner is never changed from here,
// and its other members only once it has released them (their member document there is gone).
void requireNoOtherStudio(const FunctionContext &context, const AccountInfo &account, const QString &studioId)
{
    const QString other = text(account.customClaims.value(studio::kStudioIdClaim));
    if (other.isEmpty() || other == studioId)
        return;
    // An owner of the other studio is refused without a look at its member documents. A plain
    // member passes once isMember() is false there, and setClaims() then overwrites the stale
    // claims.
    const bool ownsOther = text(account.customClaims.value(studio::kStudioRoleClaim)) == studio::kOwnerRole;
    if (ownsOther || studio::isMember(storedCaller(account), context.documents, other))
        refuse(ErrorCode::FailedPrecondition,
               u"L'account fa parte di un altro studio: può entrare in questo solo dopo che l'altro studio lo ha tolto dal suo team."_s);
}

// The "@" alone decides the lookup: with it the id is taken as an address, without it as a uid,
// and neither falls back to the other.
AccountInfo accountOfMember(const FunctionContext &context, const QString &memberId)
{
    AccountService &accounts = context.accounts;
    if (memberId.contains(u'@')) {
        if (std::optional<AccountInfo> account = accounts.findByEmail(memberId))
            return *account;
        refuse(ErrorCode::NotFound, u"Nessun account con l'indirizzo email "_s % memberId
                                        % u": chi entra nello studio deve prima avere un account."_s);
    }
    if (std::optional<AccountInfo> account = accounts.findByUid(memberId))
        return *account;
    refuse(ErrorCode::NotFound, u"Nessun account con l'ID "_s % memberId % u'.');
}

// The account's member document in the studio: under the id asked for, else under the
// account's id or e-mail address (the same person may have been added either way).
std::optional<StoredDocument> memberOf(const FunctionContext &context, const QString &studioId,
                                       const QString &memberId, const AccountInfo &account)
{
    // The order decides which document wins when several exist, and removeDuplicates() keeps the
    // first occurrence. An account field that is no usable id is skipped, not built into a path.
    QStringList candidates{memberId, account.uid, account.email};
    candidates.removeDuplicates();
    for (const QString &candidate : std::as_const(candidates)) {
        if (!studio::isUsableId(candidate))
            continue;
        std::optional<StoredDocument> member =
            context.documents.getUnchecked(studio::membersPath(studioId) % u'/' % candidate);
        if (member)
            return member;
    }
    return std::nullopt;
}

// Nothing proves that an address belongs to whoever signed up with it: a member document named
// by an address counts only for an account that already existed when the owner wrote it.
void requireAccountBeforeAddress(const StoredDocument &member, const AccountInfo &account)
{
    // Equal times are refused too. For an address added at 10:00, an account created at 10:05 is
    // refused and one created at 09:55 passes; member documents named by a uid are exempt.
    if (member.id().contains(u'@') && account.createdAt >= member.createTime)
        refuse(ErrorCode::FailedPrecondition,
               u"L'indirizzo "_s % member.id()
                   % u" è stato aggiunto prima che esistesse il suo account: togli il membro e aggiungilo di nuovo."_s);
}

Timestamp dayStart(const QDate &day)
{
    return Timestamp::fromDateTime(QDateTime(day, QTime(0, 0), Qt::UTC));
}

// The completed sessions whose stored end falls on `day`, in the form the sessions store their
// company wall-clock time; `room` bounds how many are read.
QuerySpec sessionsEndingOn(const QString &companyId, const QDate &day, qint64 room)
{
    const FieldPath end = FieldPath::fromDotted(u"endTimestampLocal"_s);
    QuerySpec query;
    query.collectionPath = u"workSessions"_s;
    // The range is half-open: an end at exactly 00:00 falls on the day it opens, so consecutive
    // days neither overlap nor leave a gap.
    query.filter = Filter::andOf({Filter::field(u"companyId"_s, FilterOp::Equal, companyId),
                                  Filter::field(u"status"_s, FilterOp::Equal, u"completed"_s),
                                  Filter::field(end, FilterOp::GreaterOrEqual, QVariant::fromValue(dayStart(day))),
                                  Filter::field(end, FilterOp::Less, QVariant::fromValue(dayStart(day.addDays(1))))});
    query.orderBy = {OrderBy{end, false}};
    query.limit = room;
    return query;
}

// The studio's own template for the software, else a global one.
std::optional<QVariantMap> templateFor(DocumentEngine &documents, const QString &studioId, const QString &software)
{
    // The studio's own id comes first, so a global template, whose studioId is stored as null, is
    // looked up only when the studio has none.
    for (const QVariant &owner : {QVariant(studioId), QVariant::fromValue(nullptr)}) {
        QuerySpec query;
        query.collectionPath = u"exportTemplates"_s;
        query.filter = Filter::andOf({Filter::field(u"studioId"_s, FilterOp::Equal, owner),
                                      Filter::field(u"software"_s, FilterOp::Equal, software)});
        query.limit = 1;
        const QList<StoredDocument> found = documents.queryUnchecked(query);
        if (!found.isEmpty())
            return found.first().data;
    }
    return std::nullopt;
}

// A missing link, a missing permission and a value that is not a Boolean all deny; only a stored
// true allows.
bool linkAllowsExport(DocumentEngine &documents, const QString &companyId, const QString &studioId)
{
    const std::optional<StoredDocument> link =
        documents.getUnchecked(u"companies/"_s % companyId % u"/studioLinks/"_s % studioId);
    if (!link)
        return false;
    const QVariant exportData = link->data.value(u"permissions"_s).toMap().value(u"exportData"_s);
    return valueKind(exportData) == ValueKind::Boolean && exportData.toBool();
}

// exportFile() hands out only paths that start with the studio's exports folder, so that prefix
// must change in both places together. The stamp has whole seconds; the random number, below one
// million and in base 36, tells apart exports of the same second.
QString exportPath(const QString &studioId, const QString &companyId, const QString &period,
                   const QString &software, const QString &extension)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss"_s);
    const QString nonce = QString::number(QRandomGenerator::system()->bounded(1'000'000), 36);
    return u"studios/"_s % studioId % u"/exports/"_s % companyId % u'/' % period % u'_' % software % u'_'
         % stamp % u'_' % nonce % u'.' % extension;
}

// buildExport() fills this on a pool thread, except for `unbookable`, which studioExport() sets
// afterwards from its own count.
struct BuiltExport {
    studio_export::ExportFile file;
    qsizetype rows = 0;
    qsizetype employees = 0;
    qsizetype unbookable = 0;
    qsizetype cappedDays = 0;
};

QString resultMessage(const BuiltExport &built, const QString &period)
{
    QString message = built.rows == 0
        ? u"Nessuna sessione completata nel periodo "_s % period % u": il file non contiene righe."_s
        : u"Export generato per il periodo %1: %2 righe per %3 dipendenti."_s.arg(period).arg(built.rows).arg(built.employees);
    if (built.unbookable > 0)
        message += u" Sessioni non conteggiate perché prive di orari validi del server: %1."_s.arg(built.unbookable);
    if (built.cappedDays > 0)
        message += u" Giornate limitate a 24 ore: %1."_s.arg(built.cappedDays);
    return message;
}

QString exportLogsPath(const QString &studioId)
{
    return u"studios/"_s % studioId % u"/exportLogs"_s;
}

// The exports a studio made in the last hour, as their log records tell.
void requireHourlyRoom(DocumentEngine &documents, const QString &studioId)
{
    constexpr qint64 kHourMicros = 3600LL * 1000 * 1000;
    QuerySpec query;
    query.collectionPath = exportLogsPath(studioId);
    // A record is written only after its file was stored, so refused or failed requests use up no
    // room. The query's limit equals the threshold, as further records would not change the
    // answer.
    query.filter = Filter::field(u"createdAt"_s, FilterOp::GreaterOrEqual,
                                 QVariant::fromValue(Timestamp::fromMicros(Timestamp::now().micros() - kHourMicros)));
    query.limit = StudioFunctions::kMaxExportsPerHour;
    if (documents.queryUnchecked(query).size() >= StudioFunctions::kMaxExportsPerHour)
        refuse(ErrorCode::ResourceExhausted, u"Lo studio ha già generato %1 export nell'ultima ora: riprova più tardi."_s
                                                 .arg(StudioFunctions::kMaxExportsPerHour));
}

// A studio keeps its newest kMaxStoredExports files: older ones go and their log records say so.
// Each export trims what it pushed out, so beyond the newest few every record is marked already.
void keepNewestExports(DocumentEngine &documents, FileStore &files, const QString &studioId)
{
    QuerySpec query;
    query.collectionPath = exportLogsPath(studioId);
    query.orderBy = {OrderBy{FieldPath::fromDotted(u"createdAt"_s), true}};
    // The first kMaxStoredExports records are the ones kept, and the loop starts right behind
    // them. The margin covers exports that finish close together.
    query.limit = StudioFunctions::kMaxStoredExports + 2 * StudioFunctions::kMaxRunningExports;
    const QList<StoredDocument> newest = documents.queryUnchecked(query);
    for (qsizetype i = StudioFunctions::kMaxStoredExports; i < newest.size(); ++i) {
        const StoredDocument &record = newest.at(i);
        if (record.data.value(u"fileRemoved"_s).toBool())
            continue;
        // The file goes before the mark: were the removal to throw, the record would stay unmarked
        // and a later export could try again while it is still in range. Without a path there is
        // only the mark to set.
        const QString path = text(record.data.value(u"filePath"_s));
        if (!path.isEmpty())
            files.remove(Caller::server(), path);
        documents.commit(Caller::server(), {Write::merge(record.path, {{u"fileRemoved"_s, true},
                                                                       {u"fileRemovedAt"_s, FieldValue::serverTimestamp()}})});
    }
}

// A mapping code is what a payroll program reads: one stored longer is refused, not written
// into every row.
void requireShortCodes(const QHash<QString, QString> &mapping)
{
    // The internal code is cut for the message because mappingOf() puts no bound on its length.
    if (const std::optional<QString> code = studio_export::overlongCode(mapping, studio::kMaxPayrollCodeLength))
        refuse(ErrorCode::FailedPrecondition, u"Il codice software della causale «%1» supera %2 caratteri: correggilo in Mapping causali."_s
                                                  .arg(code->left(studio::kMaxInternalCodeLength))
                                                  .arg(studio::kMaxPayrollCodeLength));
}

// studioExport() calls this when it resumes and finds `alive` false. It has to end there, since
// `this` and the references in its context may be gone.
[[noreturn]] void closing()
{
    refuse(ErrorCode::Unavailable, u"Il server si sta chiudendo."_s);
}

// Nothing when the file would pass the store's limit: it stops being built there.
std::optional<BuiltExport> buildExport(const studio_export::Layout &layout, const studio_export::ExportHeader &header,
                                       const QList<studio_export::SessionFacts> &sessions,
                                       const QHash<QString, QString> &mapping)
{
    // Runs on a pool thread, so it works on its arguments alone and must not reach for the
    // document engine or the shared counts.
    BuiltExport built;
    const QList<studio_export::ExportRow> rows = studio_export::exportRows(sessions, mapping, &built.cappedDays);
    std::optional<studio_export::ExportFile> file = studio_export::buildFileWithin(layout, header, rows, FileStore::kMaxFileBytes);
    if (!file)
        return std::nullopt;
    // An employee can have many rows: three days, one of them with the car, give four rows for one
    // employee. The set counts each id once.
    QSet<QString> employees;
    for (const studio_export::ExportRow &row : rows)
        employees.insert(row.employeeId);
    built.file = *std::move(file);
    built.rows = rows.size();
    built.employees = employees.size();
    return built;
}

} // namespace

StudioFunctions::StudioFunctions() : m_shared(std::make_shared<Shared>())
{
    m_pool.setMaxThreadCount(kMaxRunningExports);
}

StudioFunctions::~StudioFunctions()
{
    // Suspended exports hold their own pointer to the shared state and see this when they next
    // resume.
    m_shared->alive = false;
}

void StudioFunctions::registerIn(FunctionRegistry &registry)
{
    registry.add(u"setClaims"_s, &StudioFunctions::setClaims);
    registry.add(u"studioExportFile"_s, &StudioFunctions::exportFile);
    // The lambda captures `this`, so the registry must not call it once this object is destroyed.
    // Context and data are moved in because the coroutine outlives the call that starts it.
    registry.addAsync(u"studioExport"_s, [this](FunctionContext context, QVariantMap data) {
        return studioExport(std::move(context), std::move(data));
    });
}

// The claims follow the member document, not a role named by the caller: the document has to be
// added, changed or removed first, and this call then brings the account in line. Repeating it
// changes nothing more.
QVariantMap StudioFunctions::setClaims(const FunctionContext &context, const QVariantMap &data)
{
    requireCaller(context);
    const QString studioId = requireId(data, u"studioId"_s, u"Studio mancante."_s);
    const QString memberId = requiredArgument(data, u"userId"_s, u"Membro mancante."_s, kMaxMemberIdLength);
    if (!studio::isUsableId(memberId))
        refuse(ErrorCode::InvalidArgument, u"Identificativo del membro non valido: "_s % memberId);
    // Comes before the account lookup, so only an owner or the server learns whether an address or
    // uid has an account.
    if (!isStoredOwner(context, studioId))
        refuse(ErrorCode::PermissionDenied, u"Solo un owner dello studio può dare o togliere l'accesso allo studio."_s);

    const AccountInfo account = accountOfMember(context, memberId);
    // Working on a copy of the stored claims keeps those that have nothing to do with studios.
    QVariantMap claims = account.customClaims;
    const std::optional<StoredDocument> member = memberOf(context, studioId, memberId, account);
    if (member) {
        requireNoOtherStudio(context, account, studioId);
        requireAccountBeforeAddress(*member, account);
        claims.insert(studio::kStudioIdClaim, studioId);
        claims.insert(studio::kStudioRoleClaim, studio::normalizedRole(member->data.value(u"role"_s)));
        claims.insert(studio::kStudioMemberClaim, member->id());
    } else if (text(claims.value(studio::kStudioIdClaim)) == studioId) {
        // Reached when the account has no member document here but its claims still name this
        // studio. Claims for another studio stay as they are.
        claims.remove(studio::kStudioIdClaim);
        claims.remove(studio::kStudioRoleClaim);
        claims.remove(studio::kStudioMemberClaim);
    }
    if (claims != account.customClaims)
        context.accounts.setCustomClaims(account.uid, claims);
    return {{u"userId"_s, account.uid}, {u"studioId"_s, studioId}, {u"granted"_s, member.has_value()}};
}

QVariantMap StudioFunctions::exportFile(const FunctionContext &context, const QVariantMap &data)
{
    requireCaller(context);
    const QString studioId = requireId(data, u"studioId"_s, u"Studio mancante."_s);
    const QString logId = requireId(data, u"logId"_s, u"Export mancante."_s);
    // Membership is tested before the log is read, so an outsider gets the same refusal whether or
    // not the export exists.
    if (!studio::isMember(context.caller, context.documents, studioId))
        refuse(ErrorCode::PermissionDenied, u"Non fai parte dello studio "_s % studioId % u'.');
    const std::optional<StoredDocument> log = context.documents.getUnchecked(exportLogsPath(studioId) % u'/' % logId);
    if (!log)
        refuse(ErrorCode::NotFound, u"Export inesistente nel log dello studio."_s);
    if (log->data.value(u"fileRemoved"_s).toBool())
        refuse(ErrorCode::NotFound, u"Il file di questo export è stato rimosso: lo studio conserva solo gli export più recenti."_s);
    // Whatever a record says, only the studio's own exports are handed out.
    const QString path = text(log->data.value(u"filePath"_s));
    if (!path.startsWith(u"studios/"_s % studioId % u"/exports/"_s))
        refuse(ErrorCode::NotFound, u"Questo export non ha un file dello studio."_s);
    // The link is asked of the store on each call, not read from the log record. A BackendError
    // from the store is answered as not found.
    try {
        return {{u"url"_s, context.files.metadata(path).downloadUrl}};
    } catch (const BackendError &) {
        refuse(ErrorCode::NotFound, u"Il file di questo export non è più disponibile."_s);
    }
}

// The parameters are taken by value so that they live in the coroutine's frame; references to the
// starting call's arguments could dangle after the first suspension.
QCoro::Task<QVariantMap> StudioFunctions::studioExport(FunctionContext context, QVariantMap data)
{
    // Every argument is bounded and the caller authorised before any session is read.
    requireCaller(context);
    const QString studioId = requireId(data, u"studioId"_s, u"Studio mancante."_s);
    const QString companyId = requireId(data, u"companyId"_s, u"Azienda mancante."_s);
    const QString periodText = requiredArgument(data, u"period"_s, u"Periodo mancante."_s, kMaxPeriodLength);
    const std::optional<studio_export::Period> period = studio_export::Period::parse(periodText);
    if (!period)
        refuse(ErrorCode::InvalidArgument, u"Periodo non valido: "_s % periodText % u" (usa AAAA-MM, es. 2025-03)."_s);
    const QString software = requiredArgument(data, u"format"_s, u"Formato mancante."_s, kMaxFormatLength);
    if (!kSoftware.contains(software))
        refuse(ErrorCode::InvalidArgument, u"Formato non valido: "_s % software % u" (usa csv, zucchetti, teamsystem o inaz)."_s);
    DocumentEngine &documents = context.documents;
    if (!studio::isMember(context.caller, documents, studioId))
        refuse(ErrorCode::PermissionDenied, u"Non fai parte dello studio "_s % studioId % u'.');
    if (!linkAllowsExport(documents, companyId, studioId))
        refuse(ErrorCode::PermissionDenied, u"Lo studio non è autorizzato a esportare i dati di questa azienda."_s);
    requireHourlyRoom(documents, studioId);

    const std::shared_ptr<Shared> shared = m_shared;
    // No co_await may come between these tests and the increments, or two exports could both take
    // the last slot. value() gives 0 for a studio without an entry and adds none.
    if (shared->runningByStudio.value(studioId) >= kMaxRunningExports)
        refuse(ErrorCode::ResourceExhausted,
               u"Lo studio sta già generando %1 export: riprova tra qualche istante."_s.arg(kMaxRunningExports));
    if (shared->runningExports >= kMaxRunningExportsInAll)
        refuse(ErrorCode::ResourceExhausted, u"Il server sta già generando altri export: riprova tra qualche istante."_s);
    ++shared->runningExports;
    ++shared->runningByStudio[studioId];
    // Gives the slot back on each way out, refusals included. At zero the studio's entry is
    // removed, so the hash holds only studios with a running export.
    const auto release = qScopeGuard([shared, studioId] {
        --shared->runningExports;
        if (--shared->runningByStudio[studioId] <= 0)
            shared->runningByStudio.remove(studioId);
    });

    const std::optional<StoredDocument> mappingDocument =
        documents.getUnchecked(u"studios/"_s % studioId % u"/mappings/"_s % companyId);
    const QHash<QString, QString> mapping =
        studio_export::mappingOf(mappingDocument ? std::optional(mappingDocument->data) : std::nullopt);
    requireShortCodes(mapping);
    const studio_export::Layout layout = studio_export::Layout::ofTemplate(templateFor(documents, studioId, software));

    // The stored end is the company's wall clock as the writing device saw it, hours apart from
    // the company's own: a day more on each side, then each session placed by its instant.
    QList<studio_export::SessionFacts> sessions;
    qsizetype unbookable = 0;
    qsizetype read = 0;
    // For 2025-03 this reads ends from 28 February through 2 April. Sessions are queried by their
    // end but booked by their start, so one begun late on 31 March is found in April.
    for (QDate day = period->firstDay.addDays(-1); day < period->nextMonth().addDays(2); day = day.addDays(1)) {
        // Asks for one more than the remaining room, which is how an excess shows. With a limit
        // of, say, 1000 and 990 read, it asks for 11, and finding 11 makes 1001, which is refused.
        // Sessions found on the extra days count as well.
        const QList<StoredDocument> found =
            context.documents.queryUnchecked(sessionsEndingOn(companyId, day, kMaxSessions - read + 1));
        read += found.size();
        if (read > kMaxSessions)
            refuse(ErrorCode::ResourceExhausted,
                   u"Troppe sessioni nel periodo: un export ne comprende al più %1."_s.arg(kMaxSessions));
        for (const StoredDocument &session : found) {
            studio_export::SessionReading reading = studio_export::readSession(session.data, *period);
            if (reading.facts)
                sessions.append(*std::move(reading.facts));
            unbookable += reading.unbookable;
        }
        // Yields to the event loop after each day's query, so that a large export does not hold up
        // other work for the whole month.
        co_await QCoro::sleepFor(0ms);
        if (!shared->alive)
            closing();
    }

    const studio_export::ExportHeader header{studioId, companyId, software, *period};
    // QPromise can be moved but not copied; the shared pointer keeps the job copyable and the
    // promise alive until the job is done with it.
    auto promise = std::make_shared<QPromise<std::optional<BuiltExport>>>();
    QFuture<std::optional<BuiltExport>> future = promise->future();
    promise->start();
    // Nothing has suspended since the loop last checked `alive`, so m_pool still exists here. The
    // job captures copies of its inputs and therefore depends on neither this coroutine's frame
    // nor `this`.
    m_pool.start([promise, layout, header, sessions, mapping] {
        promise->addResult(buildExport(layout, header, sessions, mapping));
        promise->finish();
    });
    // The event loop stays free while the file is built. The object may have been destroyed
    // meanwhile, so `alive` is tested before the context is used again.
    std::optional<BuiltExport> result = co_await future;
    if (!shared->alive)
        closing();
    if (!result)
        refuse(ErrorCode::ResourceExhausted, u"Il file dell'export supererebbe %1 MB: esporta un periodo o un'azienda alla volta."_s
                                                 .arg(FileStore::kMaxFileBytes / (1024 * 1024)));
    BuiltExport built = *std::move(result);
    built.unbookable = unbookable;

    const QString path = exportPath(studioId, companyId, period->text(), software, built.file.extension);
    // The file is stored before the record that names it, so a failed store leaves no record
    // pointing at a file that does not exist.
    const StoredFile stored = context.files.put(Caller::server(), path, built.file.bytes, built.file.contentType);
    // "format" holds the software asked for, not the kind of file: its template may have led to a
    // fixed-width txt. "createdAt" is what the hourly limit and the trimming go by.
    const QVariantMap log{{u"studioId"_s, studioId},
                          {u"companyId"_s, companyId},
                          {u"period"_s, period->text()},
                          {u"format"_s, software},
                          {u"filePath"_s, stored.path},
                          {u"rowCount"_s, qint64(built.rows)},
                          {u"requestedBy"_s, context.caller.uid},
                          {u"createdAt"_s, FieldValue::serverTimestamp()}};
    const QString logPath = exportLogsPath(studioId) % u'/' % generateDocumentId();
    context.documents.commit(Caller::server(), {Write::set(logPath, log)});
    // Runs after the commit, so that the new record counts among the newest and pushes the oldest
    // kept one out.
    keepNewestExports(context.documents, context.files, studioId);
    co_return QVariantMap{{u"url"_s, stored.downloadUrl},
                          {u"message"_s, resultMessage(built, period->text())},
                          {u"filePath"_s, stored.path}};
}

} // namespace tarvio
