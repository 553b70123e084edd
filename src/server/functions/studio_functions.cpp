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

struct StudioFunctions::Shared {
    bool alive = true;
    int runningExports = 0;
    QHash<QString, int> runningByStudio;
};

namespace {

constexpr qsizetype kMaxMemberIdLength = 320;
constexpr qsizetype kMaxPeriodLength = 16;
constexpr qsizetype kMaxFormatLength = 32;
const QStringList kSoftware{u"csv"_s, u"zucchetti"_s, u"teamsystem"_s, u"inaz"_s};

QString text(const QVariant &value)
{
    return valueKind(value) == ValueKind::String ? value.toString() : QString();
}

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

// The owner's claims as the server keeps them now, not as an older token carried them.
bool holdsOwnerClaims(const FunctionContext &context, const QString &studioId)
{
    if (!context.caller.isSignedIn())
        return false;
    const std::optional<AccountInfo> account = context.accounts.findByUid(context.caller.uid);
    return account && text(account->customClaims.value(studio::kStudioIdClaim)) == studioId
        && text(account->customClaims.value(studio::kStudioRoleClaim)) == studio::kOwnerRole;
}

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
std::optional<std::pair<QString, QVariantMap>> memberOf(const FunctionContext &context, const QString &studioId,
                                                        const QString &memberId, const AccountInfo &account)
{
    QStringList candidates{memberId, account.uid, account.email};
    candidates.removeDuplicates();
    for (const QString &candidate : std::as_const(candidates)) {
        if (!studio::isUsableId(candidate))
            continue;
        const std::optional<StoredDocument> member =
            context.documents.getUnchecked(studio::membersPath(studioId) % u'/' % candidate);
        if (member)
            return std::pair(candidate, member->data);
    }
    return std::nullopt;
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

bool linkAllowsExport(DocumentEngine &documents, const QString &companyId, const QString &studioId)
{
    const std::optional<StoredDocument> link =
        documents.getUnchecked(u"companies/"_s % companyId % u"/studioLinks/"_s % studioId);
    if (!link)
        return false;
    const QVariant exportData = link->data.value(u"permissions"_s).toMap().value(u"exportData"_s);
    return valueKind(exportData) == ValueKind::Boolean && exportData.toBool();
}

QString exportPath(const QString &studioId, const QString &companyId, const QString &period,
                   const QString &software, const QString &extension)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss"_s);
    const QString nonce = QString::number(QRandomGenerator::system()->bounded(1'000'000), 36);
    return u"studios/"_s % studioId % u"/exports/"_s % companyId % u'/' % period % u'_' % software % u'_'
         % stamp % u'_' % nonce % u'.' % extension;
}

QString resultMessage(qsizetype rows, qsizetype employees, const QString &period)
{
    if (rows == 0)
        return u"Nessuna sessione completata nel periodo "_s % period % u": il file non contiene righe."_s;
    return u"Export generato per il periodo %1: %2 righe per %3 dipendenti."_s.arg(period).arg(rows).arg(employees);
}

[[noreturn]] void closing()
{
    refuse(ErrorCode::Unavailable, u"Il server si sta chiudendo."_s);
}

struct BuiltExport {
    studio_export::ExportFile file;
    qsizetype rows = 0;
    qsizetype employees = 0;
};

BuiltExport buildExport(const studio_export::Layout &layout, const studio_export::ExportHeader &header,
                        const QList<studio_export::SessionFacts> &sessions, const QHash<QString, QString> &mapping)
{
    const QList<studio_export::ExportRow> rows = studio_export::exportRows(sessions, mapping);
    QSet<QString> employees;
    for (const studio_export::ExportRow &row : rows)
        employees.insert(row.employeeId);
    return {studio_export::buildFile(layout, header, rows), rows.size(), employees.size()};
}

} // namespace

StudioFunctions::StudioFunctions() : m_shared(std::make_shared<Shared>())
{
    m_pool.setMaxThreadCount(kMaxRunningExports);
}

StudioFunctions::~StudioFunctions()
{
    m_shared->alive = false;
}

void StudioFunctions::registerIn(FunctionRegistry &registry)
{
    registry.add(u"setClaims"_s, &StudioFunctions::setClaims);
    registry.addAsync(u"studioExport"_s, [this](FunctionContext context, QVariantMap data) {
        return studioExport(std::move(context), std::move(data));
    });
}

QVariantMap StudioFunctions::setClaims(const FunctionContext &context, const QVariantMap &data)
{
    requireCaller(context);
    const QString studioId = requireId(data, u"studioId"_s, u"Studio mancante."_s);
    const QString memberId = requiredArgument(data, u"userId"_s, u"Membro mancante."_s, kMaxMemberIdLength);
    if (!studio::isUsableId(memberId))
        refuse(ErrorCode::InvalidArgument, u"Identificativo del membro non valido: "_s % memberId);
    if (!studio::isOwner(context.caller, context.documents, studioId) && !holdsOwnerClaims(context, studioId))
        refuse(ErrorCode::PermissionDenied, u"Solo un owner dello studio può dare o togliere l'accesso allo studio."_s);

    const AccountInfo account = accountOfMember(context, memberId);
    QVariantMap claims = account.customClaims;
    const std::optional<std::pair<QString, QVariantMap>> member = memberOf(context, studioId, memberId, account);
    if (member) {
        claims.insert(studio::kStudioIdClaim, studioId);
        claims.insert(studio::kStudioRoleClaim, studio::normalizedRole(member->second.value(u"role"_s)));
        claims.insert(studio::kStudioMemberClaim, member->first);
    } else if (text(claims.value(studio::kStudioIdClaim)) == studioId) {
        claims.remove(studio::kStudioIdClaim);
        claims.remove(studio::kStudioRoleClaim);
        claims.remove(studio::kStudioMemberClaim);
    }
    if (claims != account.customClaims)
        context.accounts.setCustomClaims(account.uid, claims);
    return {{u"userId"_s, account.uid}, {u"studioId"_s, studioId}, {u"granted"_s, member.has_value()}};
}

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

    const std::shared_ptr<Shared> shared = m_shared;
    if (shared->runningByStudio.value(studioId) >= kMaxRunningExports)
        refuse(ErrorCode::ResourceExhausted,
               u"Lo studio sta già generando %1 export: riprova tra qualche istante."_s.arg(kMaxRunningExports));
    if (shared->runningExports >= kMaxRunningExportsInAll)
        refuse(ErrorCode::ResourceExhausted, u"Il server sta già generando altri export: riprova tra qualche istante."_s);
    ++shared->runningExports;
    ++shared->runningByStudio[studioId];
    const auto release = qScopeGuard([shared, studioId] {
        --shared->runningExports;
        if (--shared->runningByStudio[studioId] <= 0)
            shared->runningByStudio.remove(studioId);
    });

    const std::optional<StoredDocument> mappingDocument =
        documents.getUnchecked(u"studios/"_s % studioId % u"/mappings/"_s % companyId);
    const QHash<QString, QString> mapping =
        studio_export::mappingOf(mappingDocument ? std::optional(mappingDocument->data) : std::nullopt);
    const studio_export::Layout layout = studio_export::Layout::ofTemplate(templateFor(documents, studioId, software));

    // The stored end is the company's wall clock as the writing device saw it, hours apart from
    // the company's own: a day more on each side, then each session placed by its instant.
    QList<studio_export::SessionFacts> sessions;
    qsizetype read = 0;
    for (QDate day = period->firstDay.addDays(-1); day < period->nextMonth().addDays(2); day = day.addDays(1)) {
        const QList<StoredDocument> found =
            context.documents.queryUnchecked(sessionsEndingOn(companyId, day, kMaxSessions - read + 1));
        read += found.size();
        if (read > kMaxSessions)
            refuse(ErrorCode::ResourceExhausted,
                   u"Troppe sessioni nel periodo: un export ne comprende al più %1."_s.arg(kMaxSessions));
        for (const StoredDocument &session : found) {
            if (std::optional<studio_export::SessionFacts> facts = studio_export::sessionFacts(session.data, *period))
                sessions.append(std::move(*facts));
        }
        co_await QCoro::sleepFor(0ms);
        if (!shared->alive)
            closing();
    }

    const studio_export::ExportHeader header{studioId, companyId, software, *period};
    auto promise = std::make_shared<QPromise<BuiltExport>>();
    QFuture<BuiltExport> future = promise->future();
    promise->start();
    m_pool.start([promise, layout, header, sessions, mapping] {
        promise->addResult(buildExport(layout, header, sessions, mapping));
        promise->finish();
    });
    const BuiltExport built = co_await future;
    if (!shared->alive)
        closing();

    const QString path = exportPath(studioId, companyId, period->text(), software, built.file.extension);
    const StoredFile stored = context.files.put(Caller::server(), path, built.file.bytes, built.file.contentType);
    const QVariantMap log{{u"studioId"_s, studioId},
                          {u"companyId"_s, companyId},
                          {u"period"_s, period->text()},
                          {u"format"_s, software},
                          {u"filePath"_s, stored.path},
                          {u"rowCount"_s, qint64(built.rows)},
                          {u"requestedBy"_s, context.caller.uid},
                          {u"createdAt"_s, FieldValue::serverTimestamp()}};
    const QString logPath = u"studios/"_s % studioId % u"/exportLogs/"_s % generateDocumentId();
    context.documents.commit(Caller::server(), {Write::set(logPath, log)});
    co_return QVariantMap{{u"url"_s, stored.downloadUrl},
                          {u"message"_s, resultMessage(built.rows, built.employees, period->text())},
                          {u"filePath"_s, stored.path}};
}

} // namespace tarvio
